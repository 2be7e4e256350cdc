// The proxy variables of the environment: a proxy value, and a no_proxy list with the host it is
// asked about (the input's last line). A proxy read must name a host, and no problem beside it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/network/NoProxy.h"
#include "updatemanager/src/network/Proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Korvane::UpdateManager;
    const std::string_view text = Korvane::Fuzz::textOf(data, size);
    const ProxyValue read = parseProxy(text);
    if (read.proxy.has_value() == !read.problem.empty() ||
        (read.proxy && (read.proxy->host.empty() || read.proxy->address().empty()))) {
        std::abort();
    }
    const std::size_t newline = text.rfind('\n');
    if (newline != std::string_view::npos) {
        bypassesProxy(text.substr(0, newline), text.substr(newline + 1));
    }
    return 0;
}
