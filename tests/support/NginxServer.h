#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test {

// An nginx of the test's own, never the system's service: its configuration, pid file, logs and
// temporary files live in a folder of its own, and the destructor stops it. The access log
// records "<status> <request line> <Range header>" per request.
//
//     const std::uint16_t port = NginxServer::freePort();
//     NginxServer nginx("server { listen 127.0.0.1:" + std::to_string(port) + "; root ...; }");
//     ASSERT_TRUE(nginx.waitUntilListening(port));
class NginxServer {
public:
    // httpBlock: what goes inside http { }: server blocks, maps, includes.
    explicit NginxServer(const std::string& httpBlock);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // A port on 127.0.0.1 that nothing listens on now.
    static std::uint16_t freePort();

    // Whether it accepts connections on the port, after a generous deadline at most.
    bool waitUntilListening(std::uint16_t port) const;
    std::string accessLog() const;
    std::string errorLog() const;
    // Its worker process, which serves every connection; killing it cuts them all, and the
    // master starts a new one.
    std::optional<pid_t> workerPid() const;

private:
    TempDir folder_;
    std::unique_ptr<ChildProcess> master_;
};

}  // namespace Korvane::Test
