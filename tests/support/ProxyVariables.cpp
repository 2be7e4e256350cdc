#include "tests/support/ProxyVariables.h"

#include <optional>

namespace Korvane::Test {

ProxyVariables::ProxyVariables(const Settings& settings) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                             "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
        variables_.emplace_back(name, std::nullopt);
    }
    for (const auto& [name, value] : settings) {
        variables_.emplace_back(name, value);
    }
}

ProxyVariables::~ProxyVariables() {
    // A variable set over its cleared self must be restored before the clearing is undone.
    while (!variables_.empty()) {
        variables_.pop_back();
    }
}

}  // namespace Korvane::Test
