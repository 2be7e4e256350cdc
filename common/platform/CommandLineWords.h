#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Korvane::Platform {

// The words this process was started with, without its own path. Empty when they cannot be
// read.
std::vector<std::string> readOwnCommandLine();

// Splits one command-line text into the argument words a Windows program's C runtime would
// hand to main(): the first word follows the looser program-name rule, the others the rules
// for quotes and backslashes. Lets a child started with an argument vector see the same
// words a Windows child would have seen.
std::vector<std::string> splitWindowsCommandLine(std::string_view text);

}  // namespace Korvane::Platform
