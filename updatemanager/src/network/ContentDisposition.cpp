/*
 * Finds the first "filename=" token in a Content-Disposition value and returns the extension of
 * the name it carries. Quotes are stripped from both ends of the name. Any later filename tokens
 * are never looked at.
 */
#include "updatemanager/src/network/ContentDisposition.h"

#include <algorithm>
#include <string_view>

namespace Korvane::UpdateManager {

std::optional<std::string> dispositionExtension(const std::string& value) {
    std::size_t begin = 0;
    // begin can equal value.size() after a trailing separator. Then end equals begin, the empty
    // token fails the prefix test, and begin passes the size, which ends the loop.
    while (begin <= value.size()) {
        const std::size_t end = std::min(value.find_first_of("; ", begin), value.size());
        const std::string_view token(value.data() + begin, end - begin);
        constexpr std::string_view kPrefix = "filename=";
        if (token.substr(0, kPrefix.size()) == kPrefix) {
            std::string_view name = token.substr(kPrefix.size());
            while (!name.empty() && name.back() == '"') {
                name.remove_suffix(1);
            }
            while (!name.empty() && name.front() == '"') {
                name.remove_prefix(1);
            }
            // rfind takes the last dot, so "setup.tar.gz" gives ".gz" and "name." gives ".".
            const std::size_t dot = name.rfind('.');
            if (dot == std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(name.substr(dot));
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace Korvane::UpdateManager
