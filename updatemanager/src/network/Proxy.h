#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// An HTTP proxy as a proxy variable names it.
struct Proxy {
    std::string host;  // an IPv6 address without its brackets
    std::uint16_t port = 0;
    std::string user;  // percent-decoded; empty: no credentials are sent
    std::string password;

    // "host:port" ("[::1]:port" for IPv6): how messages name the proxy, never with credentials.
    std::string address() const;

    bool operator==(const Proxy&) const = default;
};

// "host:port", an IPv6 host in brackets: as a request target, a URL or a message writes it.
std::string hostAndPort(const std::string& host, std::uint16_t port);

// The port of a proxy value that names none, as curl takes it.
inline constexpr std::uint16_t kDefaultProxyPort = 1080;

// A proxy value read: the proxy, or why it cannot be used.
struct ProxyValue {
    std::optional<Proxy> proxy;
    // Set when proxy is not, to follow the variable's name ("https_proxy names no host"). It
    // quotes nothing that could hold a credential.
    std::string problem;
};

// Reads "[http://][user[:password]@]host[:port][/]" as curl does: user and password are
// percent-decoded, the port is kDefaultProxyPort when none is written, an IPv6 host is written
// in brackets. Any other scheme (socks5://, https://, ...) is refused: the proxy would not be
// spoken to as it expects.
ProxyValue parseProxy(std::string_view value);

}  // namespace Korvane::UpdateManager
