/*
 * Opens a CONNECT tunnel through an HTTP proxy with a plain Poco client session, then takes the
 * socket out of the session for the caller's TLS handshake. A failure to send means the proxy is
 * unreachable. A failure to read its answer means it did not answer. Any status outside 2xx is a
 * refusal, with status and reason kept.
 */
#include "updatemanager/src/network/ProxyTunnel.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "updatemanager/src/network/ProxyFailure.h"

namespace Korvane::UpdateManager {

Poco::Net::StreamSocket openProxyTunnel(const Proxy& proxy, const std::string& host,
                                        std::uint16_t port, const Poco::Timespan& timeout) {
    Poco::Net::HTTPClientSession toProxy(proxy.host, proxy.port);
    toProxy.setProxyConfig({});  // the proxy itself is reached directly
    toProxy.setTimeout(timeout, timeout, timeout);
    toProxy.setKeepAlive(true);  // the connection becomes the tunnel
    const std::string target = hostAndPort(host, port);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    // The request target and the Host header both carry host:port, with brackets around an IPv6
    // host, built once by hostAndPort.
    request.setHost(target);
    // A Proxy-Authorization header is added only when a user is set. A password without a user
    // sends no credentials.
    if (!proxy.user.empty()) {
        Poco::Net::HTTPBasicCredentials(proxy.user, proxy.password).proxyAuthenticate(request);
    }
    try {
        toProxy.sendRequest(request);
    } catch (const Poco::Exception& e) {
        throw proxyUnreachable(proxy, e);
    }
    Poco::Net::HTTPResponse response;
    try {
        toProxy.receiveResponse(response);
    } catch (const Poco::Exception& e) {
        throw ProxyFailure("Proxy " + proxy.address() +
                           " did not answer CONNECT: " + e.displayText());
    }
    if (response.getStatus() / 100 != 2) {
        throw proxyRefused(proxy, response);
    }
    // detachSocket gives the connection to the caller and leaves the session a fresh socket, so
    // destroying the session does not close the tunnel.
    return toProxy.detachSocket();
}

}  // namespace Korvane::UpdateManager
