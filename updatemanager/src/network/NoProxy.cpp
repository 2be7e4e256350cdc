/*
 * Decides whether a host skips the proxy under a no_proxy list. bypassesProxy reads the host once
 * as a possible IP address and once as a canonical name. It then splits the list at commas, trims
 * each entry and takes it apart with readEntry. An address host is matched by address and a name
 * host by name, and the first entry that matches ends the search. When the host is an address,
 * entries that do not parse as an address of the same family never match.
 */
#include "updatemanager/src/network/NoProxy.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

namespace {

// Trims spaces and tabs only. An all-blank entry becomes empty, and the caller skips it.
std::string_view trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Lower case, without the dot that may end a fully qualified name.
std::string canonicalName(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return Poco::toLower(std::string(name));
}

// One entry of the list: a host or an address, with the prefix length of a network.
struct Entry {
    std::string host;
    std::optional<unsigned> prefixLength;
};

// Brackets, the ":port" and the "/bits" of a network taken apart.
Entry readEntry(std::string_view text) {
    Entry entry;
    std::string_view rest;
    // text is never empty here because the caller skips empty entries first.
    if (text.front() == '[') {
        // A missing ']' makes the rest of the text the host: "[::1" gives "::1" with nothing left
        // over.
        const std::size_t close = std::min(text.find(']'), text.size());
        entry.host = text.substr(1, close - 1);
        // After the bracket, ":8080" stays in rest and is ignored because it does not start with
        // '/'. "/8" becomes the prefix length.
        rest = text.substr(std::min(close + 1, text.size()));
    } else {
        const std::size_t slash = std::min(text.find('/'), text.size());
        std::string_view host = text.substr(0, slash);
        rest = text.substr(slash);
        // One colon is a port; more make an IPv6 address.
        if (const std::size_t colon = host.find(':');
            colon != std::string_view::npos &&
            host.find(':', colon + 1) == std::string_view::npos) {
            host = host.substr(0, colon);
        }
        entry.host = host;
    }
    unsigned bits = 0;
    // A prefix that is not a whole unsigned number is dropped, so the entry then has to equal the
    // address exactly.
    if (!rest.empty() && rest.front() == '/' &&
        Poco::NumberParser::tryParseUnsigned(std::string(rest.substr(1)), bits)) {
        entry.prefixLength = bits;
    }
    return entry;
}

bool addressMatches(const Poco::Net::IPAddress& host, const Entry& entry) {
    Poco::Net::IPAddress address;
    if (!Poco::Net::IPAddress::tryParse(entry.host, address) || address.family() != host.family()) {
        return false;
    }
    if (!entry.prefixLength) {
        return address == host;
    }
    // length() is in bytes. A prefix above 32 bits for IPv4 or 128 for IPv6 matches nothing
    // instead of reaching the mask constructor.
    if (*entry.prefixLength > host.length() * 8) {
        return false;
    }
    const Poco::Net::IPAddress mask(*entry.prefixLength, host.family());
    return (address & mask) == (host & mask);
}

bool nameMatches(const std::string& host, const Entry& entry) {
    std::string_view name(entry.host);
    // Drops one leading dot. A lone "." becomes empty and matches nothing.
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    const std::string domain = canonicalName(name);
    if (domain.empty()) {
        return false;
    }
    // host is already canonical, as the entry now is. A suffix counts only when a dot comes right
    // before it, and the size test keeps that index in range.
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

bool bypassesProxy(std::string_view noProxy, std::string_view host) {
    // Only "*" as the whole trimmed value matches every host. A "*" among other entries is
    // compared as an ordinary name.
    if (trimmed(noProxy) == "*") {
        return true;
    }
    Poco::Net::IPAddress address;
    // When the host is an address, name entries never match it, so "localhost" in the list does
    // not cover 127.0.0.1.
    const bool isAddress = Poco::Net::IPAddress::tryParse(std::string(host), address);
    const std::string name = canonicalName(host);
    while (!noProxy.empty()) {
        const std::size_t comma = std::min(noProxy.find(','), noProxy.size());
        const std::string_view text = trimmed(noProxy.substr(0, comma));
        // Moves past the comma, or to the end when there is none. The loop therefore ends after
        // the last entry, and ",," yields empty entries that are skipped.
        noProxy.remove_prefix(std::min(comma + 1, noProxy.size()));
        if (text.empty()) {
            continue;
        }
        const Entry entry = readEntry(text);
        if (isAddress ? addressMatches(address, entry) : nameMatches(name, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace Korvane::UpdateManager
