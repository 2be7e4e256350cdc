/*
 * Turns a 206 answer's Content-Range value into a checked byte range, and reads the plain leading
 * number of a text such as a 416's total. Both refuse a number that does not fit instead of
 * wrapping. parseContentRange relies on from_chars range errors, and leadingUnsigned tests a bound
 * before each digit.
 */
#include "updatemanager/src/network/ContentRange.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

namespace Korvane::UpdateManager {

namespace {

// Compares only the first prefix.size() bytes, folding case one byte at a time. Each byte goes to
// tolower as an unsigned char so bytes above 127 are not passed as negative values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Digits only, within 63 bits.
std::optional<std::int64_t> wholeDecimal(std::string_view text) {
    std::int64_t value = 0;
    // from_chars accepts a leading minus for a signed type, so the minus is refused here. It
    // already refuses '+' and leading blanks.
    if (text.empty() || text.front() == '-') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value beyond int64 gives result_out_of_range. Trailing non-digits leave end short of the
    // text's end, so "12a" is refused rather than read as 12.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    if (!startsWithNoCase(value, kUnit)) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    // The dash searched for is the first one, so "bytes 5/10-2" has its slash before its dash and
    // is refused.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = wholeDecimal(value.substr(0, dash));
    const auto last = wholeDecimal(value.substr(dash + 1, slash - dash - 1));
    const std::string_view totalText = value.substr(slash + 1);
    const auto total = totalText == "*" ? std::nullopt : wholeDecimal(totalText);
    // Example: "bytes 0-499/500" passes because 499 < 500. "bytes 0-500/500" and "bytes 5-4/10"
    // are refused. With "*" only first <= last is checked.
    if (!first || !last || *last < *first || (totalText != "*" && (!total || *total <= *last))) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, total};
}

std::optional<std::uint64_t> leadingUnsigned(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
        // Tests before multiplying that value*10+digit stays within 64 bits. With a maximum of
        // 18446744073709551615, value 1844674407370955161 still takes digit 5 (the bound is
        // 1844674407370955161) but not digit 6 (the bound drops to 1844674407370955160).
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        digits = true;
    }
    // Reading stops silently at the first non-digit, so " 42 bytes" gives 42. Only a text with no
    // digit after the blanks gives nothing.
    return digits ? std::optional<std::uint64_t>(value) : std::nullopt;
}

}  // namespace Korvane::UpdateManager
