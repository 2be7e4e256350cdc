#include "tools/publish/PathSegment.h"

#include <algorithm>

namespace Korvane::Publish {

namespace {

// Spelled out because std::isalnum follows the locale and would let other letters through.
bool isUnencodedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

bool IsReachableSegment(std::string_view text) {
    return !text.empty() && text != "." && text != ".." &&
           std::all_of(text.begin(), text.end(), isUnencodedCharacter);
}

}  // namespace Korvane::Publish
