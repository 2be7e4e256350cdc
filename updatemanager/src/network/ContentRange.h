#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Korvane::UpdateManager {

// The byte range a 206 answer's Content-Range header says its body holds.
struct ContentRange {
    std::int64_t first;
    std::int64_t last;
    std::optional<std::int64_t> total;  // none: "*"
};

// "bytes first-last/total" (the unit in any letter case, total may be "*"), numbers as plain
// digits within 63 bits, first <= last < total. Nothing when the value is not such a range.
std::optional<ContentRange> parseContentRange(std::string_view value);

// The number `text` starts with: leading white space is skipped and reading stops at the first
// non-digit. Nothing when there is no digit or the value does not fit in 64 bits. A 416's total
// ("bytes */total") is read with it.
std::optional<std::uint64_t> leadingUnsigned(std::string_view text);

}  // namespace Korvane::UpdateManager
