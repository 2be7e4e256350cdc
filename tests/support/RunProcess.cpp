/*
 * Starts a program with posix_spawn, sending its standard output and error to files in its own
 * TempDir. The outcome is kept in result_ once it is known. waitFor polls waitpid without blocking
 * every 10 ms until a deadline, while wait blocks. Both build the result through collect, which
 * reads the two files, and later calls return the stored copy. The destructor kills and reaps the
 * child only if no result was recorded.
 */
#include "tests/support/RunProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "tests/support/FileBytes.h"

extern char** environ;

namespace Korvane::Test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& argv) {
    const std::string outputPath = (folder_ / "stdout").string();
    const std::string errorsPath = (folder_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The vector points into argv's strings, which outlive the spawn call; the trailing nullptr
    // ends the list.
    std::vector<char*> pointers;
    for (const std::string& word : argv) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        pid_ = pid;
    } else {
        // A failed spawn records a default result, exit code -1 and no output, so wait and waitFor
        // return it at once and the destructor kills nothing.
        result_ = ProcessResult{};
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (!result_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

std::optional<ProcessResult> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!result_) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        // An interrupted wait is retried; any other waitpid error ends the wait with status -1,
        // which leaves the exit code at -1.
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            result_ = collect(ended == pid_ ? status : -1);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    return result_;
}

ProcessResult ChildProcess::wait() {
    while (!result_) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, 0);
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            result_ = collect(ended == pid_ ? status : -1);
        }
    }
    return *result_;
}

std::string ChildProcess::outputSoFar() const {
    return readFileBytes(folder_ / "stdout");
}

ProcessResult ChildProcess::collect(int status) const {
    ProcessResult result;
    // A child ended by a signal keeps exitCode -1; its output files are read either way.
    if (status != -1 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.output = readFileBytes(folder_ / "stdout");
    result.errors = readFileBytes(folder_ / "stderr");
    return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv) {
    return ChildProcess(program, argv).wait();
}

}  // namespace Korvane::Test
