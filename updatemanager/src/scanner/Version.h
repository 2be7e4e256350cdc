#pragma once

#include <cstdint>
#include <string_view>

namespace Korvane::UpdateManager {

// A version text as four 16-bit parts in one number; 0 means no usable version.
// "2.4" and "2.4.0.0" are equal; a single number, a marker text or a bad part give 0.
std::uint64_t ParseVersion(std::string_view text);

}  // namespace Korvane::UpdateManager
