#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <cstdint>
#include <string>

#include "updatemanager/src/network/Proxy.h"

namespace Korvane::UpdateManager {

// Asks the proxy with CONNECT for a tunnel to host:port and returns the socket it opened,
// ready for the TLS handshake with that server. Throws ProxyFailure when the proxy cannot be
// reached, does not answer, or answers anything but 2xx.
//
// Poco's HTTPSClientSession tunnels by itself, but its error keeps only the proxy's reason
// phrase, not the status that tells a refused password (407) from an unreachable server (502),
// and it writes an IPv6 host without the brackets CONNECT needs.
Poco::Net::StreamSocket openProxyTunnel(const Proxy& proxy, const std::string& host,
                                        std::uint16_t port, const Poco::Timespan& timeout);

}  // namespace Korvane::UpdateManager
