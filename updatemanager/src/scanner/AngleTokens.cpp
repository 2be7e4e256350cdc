/*
 * Scans a copy of the text for "<...>" tokens and swaps each one the lookup answers for its
 * replacement.
 */
#include "updatemanager/src/scanner/AngleTokens.h"

namespace Korvane::UpdateManager {

std::string ReplaceAngleTokens(const std::string& text, const AngleTokenLookup& lookup) {
    std::string result = text;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = result.find('<', position);
        if (open == std::string::npos) {
            break;
        }
        // Each "<" pairs with the nearest later ">", so "<a<b>" goes whole to the lookup, and when
        // it is unknown the inner "<b>" is never tried.
        const std::size_t close = result.find('>', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::size_t length = close - open + 1;
        if (const auto value = lookup(std::string_view(result).substr(open, length))) {
            result.replace(open, length, *value);
            // Resuming after the inserted text keeps a replacement containing "<...>" from being
            // looked up again.
            position = open + value->size();
        } else {
            position = close + 1;
        }
    }
    return result;
}

}  // namespace Korvane::UpdateManager
