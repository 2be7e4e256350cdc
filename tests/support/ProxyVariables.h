#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScopedEnv.h"

namespace Korvane::Test {

// Every proxy variable of the environment (http_proxy, HTTPS_PROXY, no_proxy, all_proxy, ...,
// in both cases) removed, then the given ones set; all restored on destruction. A test that
// makes requests holds one, so the machine's own proxy settings take no part.
class ProxyVariables {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;

    explicit ProxyVariables(const Settings& settings = {});
    ~ProxyVariables();
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

private:
    std::list<ScopedEnv> variables_;  // restored last to first
};

}  // namespace Korvane::Test
