#pragma once

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include "updatemanager/src/network/Proxy.h"

namespace Korvane::UpdateManager {

// A proxy that could not be reached, would not carry a request, or cannot be used as set. Its
// message names the proxy by host and port only and is logged as it is. A Poco exception, so
// that a session's own clean-up on failure runs for it too.
POCO_DECLARE_EXCEPTION(, ProxyFailure, Poco::Net::NetException)

// "Proxy 127.0.0.1:3128 cannot be reached: Connection refused: ..."
ProxyFailure proxyUnreachable(const Proxy& proxy, const Poco::Exception& reason);
// "Proxy 127.0.0.1:3128 refused the request: 407 Proxy Authentication Required"
ProxyFailure proxyRefused(const Proxy& proxy, const Poco::Net::HTTPResponse& answer);

}  // namespace Korvane::UpdateManager
