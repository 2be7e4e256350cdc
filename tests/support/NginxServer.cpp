#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/FileBytes.h"

namespace Korvane::Test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool connects(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

}  // namespace

NginxServer::NginxServer(const std::string& httpBlock) {
    const std::string dir = folder_.path().string();
    std::filesystem::create_directories(folder_ / "tmp");
    // As root, workers would drop to "nobody" and could not read the test's private folders.
    const std::string user = ::geteuid() == 0 ? "user root;\n" : "";
    writeFileBytes(
        folder_ / "nginx.conf",
        user + "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n" + "error_log " +
            dir + "/error.log info;\n" + "events { worker_connections 64; }\nhttp {\n" +
            "  log_format test '$status \"$request\" \"$http_range\"';\n" + "  access_log " + dir +
            "/access.log test;\n" + "  client_body_temp_path " + dir + "/tmp/body;\n" +
            "  proxy_temp_path " + dir + "/tmp/proxy;\n" + "  fastcgi_temp_path " + dir +
            "/tmp/fastcgi;\n" + "  uwsgi_temp_path " + dir + "/tmp/uwsgi;\n" + "  scgi_temp_path " +
            dir + "/tmp/scgi;\n" + httpBlock + "\n}\n");
    master_ = std::make_unique<ChildProcess>(
        "/usr/sbin/nginx", std::vector<std::string>{"nginx", "-p", dir, "-c", dir + "/nginx.conf",
                                                    "-e", dir + "/error.log"});
}

NginxServer::~NginxServer() {
    // Found while the master still lists it: a worker outlives a killed master.
    const std::optional<pid_t> worker = workerPid();
    master_.reset();  // kills and reaps the master
    if (worker) {
        ::kill(*worker, SIGKILL);
    }
}

std::uint16_t NginxServer::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

bool NginxServer::waitUntilListening(std::uint16_t port) const {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        if (connects(port)) {
            return true;
        }
        if (master_->waitFor(std::chrono::milliseconds(20))) {
            return false;  // it ended: a bad configuration, or the port was taken
        }
    }
    return false;
}

std::string NginxServer::accessLog() const {
    return readFileBytes(folder_ / "access.log");
}

std::string NginxServer::errorLog() const {
    return readFileBytes(folder_ / "error.log");
}

std::optional<pid_t> NginxServer::workerPid() const {
    const std::string master = readFileBytes(folder_ / "nginx.pid");
    if (master.empty()) {
        return std::nullopt;
    }
    // The master's children, as the kernel lists them.
    const std::string masterPid = std::to_string(std::stol(master));
    std::istringstream children(
        readFileBytes("/proc/" + masterPid + "/task/" + masterPid + "/children"));
    pid_t worker = 0;
    if (children >> worker) {
        return worker;
    }
    return std::nullopt;
}

}  // namespace Korvane::Test
