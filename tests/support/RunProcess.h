#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace Korvane::Test {

struct ProcessResult {
    int exitCode = -1;   // -1: not started, or ended by a signal
    std::string output;  // everything it wrote to standard output
    std::string errors;  // everything it wrote to standard error
};

// A program started in the background with the given argument vector (argv[0] included) and
// this process's environment. Its standard output and error go to files, not pipes, so
// children it leaves running hold nobody up. The destructor kills it if it still runs.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The result once it has ended; nothing if it still runs after timeout.
    std::optional<ProcessResult> waitFor(std::chrono::milliseconds timeout);
    ProcessResult wait();
    std::string outputSoFar() const;

private:
    ProcessResult collect(int status) const;

    TempDir folder_;  // its standard output and error
    pid_t pid_ = -1;
    std::optional<ProcessResult> result_;
};

// Runs the program and waits for it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv);

}  // namespace Korvane::Test
