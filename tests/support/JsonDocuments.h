#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvane::Test {

enum class Nesting { Arrays, Objects };

// An object with `members` (one JSON member or more, without braces) and one more member nested
// so that the whole document is `levels` deep (levels >= 2).
std::string deepJson(std::string_view members, int levels, Nesting nesting);

// An object with `members` and a padding string, exactly `size` bytes long.
std::string jsonOfSize(std::string_view members, std::size_t size);

}  // namespace Korvane::Test
