#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updatemanager/src/network/Proxy.h"

namespace Korvane::UpdateManager {

// How a request reaches its server, as the proxy variables say.
struct ProxyRoute {
    std::optional<Proxy> proxy;  // none: straight to the server
    // The variable that decided: the proxy's, or the no_proxy that bypassed it; empty when no
    // variable applies.
    std::string variable;
    // Set when the variable names a proxy that cannot be used ("https_proxy names socks5://...").
    // Such a request is not sent at all: going around a proxy the user set could break a
    // network's rules, so it fails as a connection does.
    std::string refusal;
};

// Read from the environment at each call, as curl reads it: http_proxy for http://, https_proxy
// for https://; the upper-case name (HTTP_PROXY, HTTPS_PROXY) when the lower-case one is not set;
// a set but empty variable means no proxy. no_proxy (or NO_PROXY) is applied first (see
// bypassesProxy); all_proxy is not read. (curl leaves HTTP_PROXY alone because a CGI program may
// be handed it by a client; nobody but the user sets this program's environment.) scheme is
// lower case; host as a URL holds it.
ProxyRoute proxyRouteFor(std::string_view scheme, std::string_view host);

}  // namespace Korvane::UpdateManager
