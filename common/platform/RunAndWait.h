#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Platform {

// Starts programPath (no search along PATH, no extension added) with argv as its argument
// vector (argv[0] included), inheriting only the standard streams and with default signal
// handling, and blocks until it ends. Returns its exit code when it was started and exited
// normally; nothing when it could not be started or a signal ended it.
std::optional<int> runAndWait(const std::string& programPath, const std::vector<std::string>& argv);

}  // namespace Korvane::Platform
