#include "updatemanager/src/network/ProxyRoute.h"

#include <Poco/Environment.h>
#include <Poco/String.h>

#include "updatemanager/src/network/NoProxy.h"

namespace Korvane::UpdateManager {

namespace {

// A setting: the variable that holds it and its value.
struct Setting {
    std::string variable;
    std::string value;
};

// The lower-case variable when it is set, even empty; else the upper-case one.
std::optional<Setting> settingOf(const std::string& lowerCaseName) {
    for (const std::string& name : {lowerCaseName, Poco::toUpper(lowerCaseName)}) {
        if (Poco::Environment::has(name)) {
            return Setting{name, Poco::Environment::get(name)};
        }
    }
    return std::nullopt;
}

}  // namespace

ProxyRoute proxyRouteFor(std::string_view scheme, std::string_view host) {
    ProxyRoute route;
    const std::optional<Setting> proxy = settingOf(std::string(scheme) + "_proxy");
    if (!proxy || proxy->value.empty()) {
        return route;
    }
    if (const std::optional<Setting> noProxy = settingOf("no_proxy");
        noProxy && bypassesProxy(noProxy->value, host)) {
        route.variable = noProxy->variable;
        return route;
    }
    route.variable = proxy->variable;
    ProxyValue value = parseProxy(proxy->value);
    if (value.proxy) {
        route.proxy = std::move(value.proxy);
    } else {
        route.refusal = proxy->variable + " " + value.problem;
    }
    return route;
}

}  // namespace Korvane::UpdateManager
