#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Platform {

// Starts programPath (no search along PATH, no extension added) with argv as its argument
// vector (argv[0] included) and this process's environment. The child inherits only the standard
// streams and starts with default signal handling and no blocked signals, whatever this process
// ignores (SIGPIPE) or blocks. ownSession: the child leads a new session. Returns its id once its
// program has been loaded; nothing when it could not be started.
std::optional<pid_t> spawnChild(const std::string& programPath,
                                const std::vector<std::string>& argv, bool ownSession);

}  // namespace Korvane::Platform
