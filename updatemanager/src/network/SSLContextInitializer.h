#pragma once

namespace Poco::Korvane {

// Sets up the process's default TLS client context, once per process, on the first
// construction: an empty private-key passphrase, a certificate handler that refuses and logs
// every certificate failing verification, peer verification with a chain of at most 9
// certificates that must name the requested host, TLS 1.2 or later without legacy cipher
// suites, and trust in the system's CA store plus the roots built into the program.
// Later constructions change nothing. Holds a reference on OpenSSL's global initialisation for
// its lifetime. Never throws for a set-up failure (it is logged on "init").
class SSLContextInitializer {
public:
    SSLContextInitializer();
    virtual ~SSLContextInitializer();

    SSLContextInitializer(const SSLContextInitializer&) = delete;
    SSLContextInitializer& operator=(const SSLContextInitializer&) = delete;
};

}  // namespace Poco::Korvane
