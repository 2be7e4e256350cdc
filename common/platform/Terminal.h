#pragma once

namespace Korvane::Platform {

// True when standard output is a terminal (not a file or a pipe).
bool standardOutputIsTerminal();

}  // namespace Korvane::Platform
