/*
 * Defines ProxyFailure as a kind of NetException. It also defines two builders that word its
 * message from the proxy's host and port, plus either the error met while reaching the proxy or
 * the status line of the proxy's answer.
 */
#include "updatemanager/src/network/ProxyFailure.h"

#include <string>
#include <typeinfo>

namespace Korvane::UpdateManager {

POCO_IMPLEMENT_EXCEPTION(ProxyFailure, Poco::Net::NetException, "Proxy failure")

ProxyFailure proxyUnreachable(const Proxy& proxy, const Poco::Exception& reason) {
    return ProxyFailure("Proxy " + proxy.address() + " cannot be reached: " + reason.displayText());
}

ProxyFailure proxyRefused(const Proxy& proxy, const Poco::Net::HTTPResponse& answer) {
    return ProxyFailure("Proxy " + proxy.address() + " refused the request: " +
                        std::to_string(answer.getStatus()) + " " + answer.getReason());
}

}  // namespace Korvane::UpdateManager
