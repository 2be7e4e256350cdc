#pragma once

#include <string>
#include <vector>

namespace Korvane::Test {

struct ProcessResult {
    int exitCode = -1;   // -1: not started, or ended by a signal
    std::string output;  // everything it wrote to standard output
};

// Runs program with the given argument vector (argv[0] included) and this process's
// environment, and waits for it. Its standard output goes to a file, not a pipe, so children
// it leaves running do not hold the caller up.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv);

}  // namespace Korvane::Test
