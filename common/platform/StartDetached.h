#pragma once

#include <string>
#include <vector>

namespace Korvane::Platform {

// Starts programPath (no search along PATH) as a new process in a session of its own, with
// argv as its argument vector (argv[0] included) and only the standard streams inherited.
// Nothing waits for it. Returns whether the process was created and its program loaded.
bool startDetached(const std::string& programPath, const std::vector<std::string>& argv);

}  // namespace Korvane::Platform
