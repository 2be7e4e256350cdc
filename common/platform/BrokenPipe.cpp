/*
 * Sets SIGPIPE to be ignored for the whole process, so a write to a closed socket fails with EPIPE
 * instead.
 */
#include "common/platform/BrokenPipe.h"

#include <csignal>

namespace Korvane::Platform {

void ignoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace Korvane::Platform
