#pragma once

#include <string_view>

namespace Korvane::UpdateManager {

// Whether a no_proxy value sends requests for host around the proxy, as curl reads it: a
// comma-separated list, blanks trimmed, case ignored; "*" as the whole value matches every host.
// A name matches itself and the names under it ("example.com" and ".example.com" both match
// example.com and a.example.com, not badexample.com). An IP address matches the same address
// only (IPv6 with or without brackets), or a network written with a prefix length
// (192.168.0.0/16). A ":port" after an entry is ignored: it matches the host on every port.
// Loopback is not special: "localhost" or "127.0.0.1" must be listed to go around the proxy.
//
// host is a URL's host: an IPv6 address without its brackets.
bool bypassesProxy(std::string_view noProxy, std::string_view host);

}  // namespace Korvane::UpdateManager
