/*
 * Starts a program in this session and blocks until it ends, then gives its exit code.
 */
#include "common/platform/RunAndWait.h"

#include <sys/wait.h>

#include <cerrno>

#include "common/platform/SpawnChild.h"

namespace Korvane::Platform {

std::optional<int> runAndWait(const std::string& programPath,
                              const std::vector<std::string>& argv) {
    const std::optional<pid_t> pid = spawnChild(programPath, argv, false);
    if (!pid) {
        return std::nullopt;
    }
    int status = 0;
    pid_t ended = 0;
    // Waiting is repeated when a signal interrupts it.
    do {
        ended = ::waitpid(*pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // A child ended by a signal gives nothing.
    if (ended != *pid || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

}  // namespace Korvane::Platform
