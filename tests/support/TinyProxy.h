#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test {

// A tinyproxy of the test's own on 127.0.0.1 and a free port, never the system's service: its
// configuration and log live in a folder of its own, it runs in the foreground, and the
// destructor kills it. Every port may be tunnelled to (no ConnectPort), and requests it passes
// on carry "Via: 1.1 korvane-test-proxy".
//
//     TinyProxy proxy;                  // or TinyProxy(TinyProxy::Options::basicAuth("u", "p"))
//     ASSERT_TRUE(proxy.waitUntilListening()) << proxy.log();
//     ScopedEnv env("https_proxy", proxy.url());
//     proxy.requests();                             // {"CONNECT 127.0.0.1:4433 HTTP/1.1", ...}
//
// As root it stays root (it only warns when no User is set), so its files need no other owner.
class TinyProxy {
public:
    struct Options {
        // Basic credentials it demands (tinyproxy takes letters, digits and "-._" only).
        std::string user;
        std::string password;
        // An upstream proxy it forwards everything to; nobody listening there makes it answer
        // every request with 502.
        std::optional<std::uint16_t> upstreamPort;

        static Options basicAuth(std::string user, std::string password);
        static Options upstream(std::uint16_t port);
    };

    TinyProxy();
    explicit TinyProxy(const Options& options);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // Whether it said it accepts connections, after a generous deadline at most. Waits on its
    // log rather than connecting, so that its log holds the test's connections only.
    bool waitUntilListening() const;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:port"
    std::string address() const;
    // "http://127.0.0.1:port"
    std::string url() const;
    std::string log() const;
    // The request lines it received, in order: "GET http://... HTTP/1.1", "CONNECT host:port ...".
    std::vector<std::string> requests() const;

private:
    TempDir folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace Korvane::Test
