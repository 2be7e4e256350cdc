/*
 * Asks isatty whether descriptor 1 is a terminal.
 */
#include "common/platform/Terminal.h"

#include <unistd.h>

namespace Korvane::Platform {

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace Korvane::Platform
