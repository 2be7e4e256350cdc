/*
 * Turns a dotted version text into one 64-bit number: up to four decimal parts, each a 16-bit
 * field, most significant first, so versions compare as plain integers.
 */
#include "updatemanager/src/scanner/Version.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <charconv>
#include <optional>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

// Plain decimal only: from_chars takes no sign, no spaces, and does not wrap "-1" to 65535.
std::optional<std::uint16_t> parsePart(std::string_view part) {
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A part with trailing characters, such as "3a", or above 65535 fails.
    if (error != std::errc() || end != part.data() + part.size() || part.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::uint64_t ParseVersion(std::string_view text) {
    std::vector<std::string_view> parts;
    // Adjacent dots merge, so "1..2" reads as "1.2"; a leading or trailing dot leaves an empty
    // part and gives 0.
    boost::split(parts, text, boost::is_any_of("."), boost::token_compress_on);
    if (parts.size() < 2) {
        return 0;
    }
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        if (i < parts.size()) {
            const auto part = parsePart(parts[i]);
            if (!part) {
                return 0;
            }
            value = *part;
        }
        // Missing parts shift in as 0 and parts past the fourth are ignored: "2.4" gives
        // 0x0002000400000000.
        result = (result << 16) | value;
    }
    return result;
}

}  // namespace Korvane::UpdateManager
