#pragma once

#include <string>

namespace Korvane {

// Path texts with '/' as the only separator ('\' is an ordinary file-name character here).

// Removes every trailing '/'; a text made only of separators becomes empty.
std::string trimTrailingSeparators(const std::string& path);

// The text before the last '/' once trailing separators are gone; empty when there is none
// (so the parent of "/dir" is the empty text, as the root keeps no separator).
std::string getParentDirectory(const std::string& path);

// The text after the last '/'; the whole text when there is none.
std::string getFileName(const std::string& path);

// The text before the last '.' of the last component; unchanged when that component has none.
std::string removeExtension(const std::string& path);

}  // namespace Korvane
