#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Korvane::Test {

// A server certificate with its private key, as PEM files.
struct TlsIdentity {
    std::filesystem::path certificateFile;
    std::filesystem::path privateKeyFile;
};

// Certificates issued at test time, once per process, into a temporary folder that goes with
// the process. Every server certificate names 127.0.0.1 and localhost unless said otherwise.
struct TestCertificates {
    std::filesystem::path caFile;  // the test CA, which TrustTestCa makes the clients trust
    std::string caPem;
    TlsIdentity good;       // issued by the test CA, valid now
    TlsIdentity wrongHost;  // issued by the test CA for the name wrong-host.invalid only
    TlsIdentity expired;    // issued by the test CA, expired yesterday
    TlsIdentity unknownCa;  // issued by a CA that nobody trusts
};

const TestCertificates& testCertificates();

// Makes OpenSSL's default verify locations the test CA only (SSL_CERT_FILE, and SSL_CERT_DIR
// pointed at a folder without certificates). It must run before the process sets up its TLS
// client context, so register it as a global environment of the test binary:
//     const auto* const kTrust = ::testing::AddGlobalTestEnvironment(new TrustTestCa);
class TrustTestCa : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace Korvane::Test
