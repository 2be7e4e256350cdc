/*
 * Starts a private tinyproxy from a configuration written into its own temporary folder, then
 * reads everything back from the log that configuration names. The constructor picks a port,
 * writes the file and launches the child in the foreground. waitUntilListening then polls the log
 * for the startup line, and requests() extracts request lines from the same log.
 */
#include "tests/support/TinyProxy.h"

#include <chrono>
#include <sstream>
#include <utility>

#include "tests/support/FileBytes.h"
#include "tests/support/NginxServer.h"

namespace Korvane::Test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);
// Log text that marks the proxy as ready.
constexpr std::string_view kListening = "Accepting connections";
// Log text that comes before the request line of each request.
constexpr std::string_view kRequest = "]: Request (file descriptor ";

// For port 8888 and basicAuth("u", "p") the text starts with "Port 8888" and ends with "BasicAuth
// u p". The log file sits in folder beside the configuration.
std::string configuration(const std::filesystem::path& folder, std::uint16_t port,
                          const TinyProxy::Options& options) {
    std::string text = "Port " + std::to_string(port) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Allow 127.0.0.1\n"
                       "Timeout 60\n"
                       "LogFile \"" +
                       (folder / "tinyproxy.log").string() +
                       "\"\n"
                       "LogLevel Info\n"
                       "ViaProxyName \"korvane-test-proxy\"\n";
    // An empty user means no authentication line at all.
    if (!options.user.empty()) {
        text += "BasicAuth " + options.user + " " + options.password + "\n";
    }
    if (options.upstreamPort) {
        text += "Upstream http 127.0.0.1:" + std::to_string(*options.upstreamPort) + "\n";
    }
    return text;
}

}  // namespace

TinyProxy::Options TinyProxy::Options::basicAuth(std::string user, std::string password) {
    Options options;
    options.user = std::move(user);
    options.password = std::move(password);
    return options;
}

TinyProxy::Options TinyProxy::Options::upstream(std::uint16_t port) {
    Options options;
    options.upstreamPort = port;
    return options;
}

TinyProxy::TinyProxy() : TinyProxy(Options{}) {}

// folder_ is built before port_ and process_, so the configuration can be written into it before
// the child starts. The port is only known to be free when it is chosen.
TinyProxy::TinyProxy(const Options& options) : port_(NginxServer::freePort()) {
    const std::filesystem::path config = folder_ / "tinyproxy.conf";
    writeFileBytes(config, configuration(folder_.path(), port_, options));
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/tinyproxy", std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()});
}

TinyProxy::~TinyProxy() = default;  // the child process kills and reaps it

// Polls the log every 20 ms for up to 30 seconds, checking before each wait so a proxy that is
// already up answers at once.
bool TinyProxy::waitUntilListening() const {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        if (log().find(kListening) != std::string::npos) {
            return true;
        }
        if (process_->waitFor(std::chrono::milliseconds(20))) {
            return false;  // it ended: a bad configuration, or the port was taken
        }
    }
    return false;
}

std::string TinyProxy::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::url() const {
    return "http://" + address();
}

std::string TinyProxy::log() const {
    return readFileBytes(folder_ / "tinyproxy.log");
}

std::vector<std::string> TinyProxy::requests() const {
    std::vector<std::string> lines;
    std::istringstream text(log());
    for (std::string line; std::getline(text, line);) {
        const std::size_t at = line.find(kRequest);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t begin = line.find(": ", at + kRequest.size());
        if (begin != std::string::npos) {
            lines.push_back(line.substr(begin + 2));
        }
    }
    return lines;
}

}  // namespace Korvane::Test
