#pragma once

#include <string_view>

namespace Korvane::Publish {

// True when `text` can be one segment of a published path that the engine still reaches. The
// engine percent-encodes its request target twice, so only characters that encoding leaves
// alone survive: ASCII letters, digits, ".", "_" and "-". "." and ".." alone would be folded
// away by the web server before it looks for the file.
bool IsReachableSegment(std::string_view text);

}  // namespace Korvane::Publish
