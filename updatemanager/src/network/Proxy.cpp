#include "updatemanager/src/network/Proxy.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

constexpr std::string_view kSchemeEnd = "://";

std::string decoded(std::string_view text) {
    std::string result;
    Poco::URI::decode(std::string(text), result);
    return result;
}

}  // namespace

std::string hostAndPort(const std::string& host, std::uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Proxy::address() const {
    return hostAndPort(host, port);
}

ProxyValue parseProxy(std::string_view value) {
    std::string scheme = "http";
    if (const std::size_t end = value.find(kSchemeEnd); end != std::string_view::npos) {
        scheme = Poco::toLower(std::string(value.substr(0, end)));
        value.remove_prefix(end + kSchemeEnd.size());
    }
    // What follows the authority (a path, say) means nothing for a proxy.
    const std::size_t authorityEnd = std::min(value.find_first_of("/?#"), value.size());
    const std::string_view authority = value.substr(0, authorityEnd);
    if (value.find('@', authorityEnd) != std::string_view::npos) {
        // Credentials holding a '/', '?' or '#' that their writer did not encode: the host
        // and port read from them would be part of the password.
        return {std::nullopt, "cannot be read: characters in its credentials are not encoded"};
    }
    // The last '@': a password may hold one that its writer did not encode.
    const std::size_t at = authority.rfind('@');
    const std::string_view userInfo =
        at == std::string_view::npos ? std::string_view() : authority.substr(0, at);
    const std::string_view hostAndPort =
        at == std::string_view::npos ? authority : authority.substr(at + 1);

    Proxy proxy;
    try {
        // Poco reads the host (an IPv6 one in brackets) and checks the port.
        const Poco::URI uri("http://" + std::string(hostAndPort));
        proxy.host = uri.getHost();
        proxy.port = uri.getSpecifiedPort() == 0 ? kDefaultProxyPort : uri.getSpecifiedPort();
        if (const std::size_t colon = userInfo.find(':'); colon == std::string_view::npos) {
            proxy.user = decoded(userInfo);
        } else {
            proxy.user = decoded(userInfo.substr(0, colon));
            proxy.password = decoded(userInfo.substr(colon + 1));
        }
    } catch (const Poco::Exception&) {
        // Not quoted: a mistyped value may hold a password anywhere.
        return {std::nullopt, "cannot be read as [http://][user[:password]@]host[:port]"};
    }
    if (proxy.host.empty()) {
        return {std::nullopt, "names no host"};
    }
    if (scheme != "http") {
        return {std::nullopt, "names " + scheme + "://" + proxy.address() +
                                  ": only http:// proxies are supported"};
    }
    return {std::move(proxy), {}};
}

}  // namespace Korvane::UpdateManager
