/*
 * Runs programs through runAndWait and checks what the child inherits and what the call returns.
 * The first test sets up state the child must not keep: an open marker file, an ignored SIGPIPE
 * and a blocked SIGUSR1. It then has /bin/sh report its arguments, descriptors and signal masks
 * into files. The second test maps exit codes to values and each listed failure to start or to
 * finish normally to an empty optional.
 */
#include "common/platform/RunAndWait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/OpenMarker.h"
#include "tests/support/TempDir.h"

namespace {

using Korvane::Platform::runAndWait;
using Korvane::Test::OpenMarker;
using Korvane::Test::TempDir;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Sets a signal's disposition for the scope, as the updater ignores SIGPIPE.
class ScopedSignal {
public:
    // std::signal returns the disposition it replaced, and the destructor puts that one back.
    ScopedSignal(int signal, void (*handler)(int))
        : signal_(signal), previous_(std::signal(signal, handler)) {}
    ~ScopedSignal() { std::signal(signal_, previous_); }
    ScopedSignal(const ScopedSignal&) = delete;
    ScopedSignal& operator=(const ScopedSignal&) = delete;

private:
    int signal_;
    void (*previous_)(int);
};

// Blocks a signal on this thread for the scope.
class ScopedBlock {
public:
    // The old mask is saved so that the destructor restores it exactly, rather than only
    // unblocking this one signal.
    explicit ScopedBlock(int signal) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~ScopedBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;

private:
    sigset_t previous_{};
};

// Whether a "SigIgn:"-style line of /proc/PID/status holds the signal.
bool maskHolds(const std::string& status, const std::string& field, int signal) {
    // Finds the field as it is written in /proc status: the name, a colon, then a tab.
    const std::size_t at = status.find(field + ":\t");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << field << " in " << status;
        // A missing field counts as holding the signal, so the EXPECT_FALSE callers fail too, on
        // top of the added failure.
        return true;
    }
    // The mask is 16 hex digits and signal n is bit n-1, so SIGPIPE, which is 13 on Linux, is bit
    // 12.
    const unsigned long long mask =
        std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
    return (mask >> (signal - 1)) & 1U;
}

TEST(RunAndWaitTest, ChildGetsItsArgumentsDefaultSignalsAndNoExtraDescriptors) {
    TempDir dir;
    OpenMarker marker(dir / "inherited-marker");
    ASSERT_TRUE(marker.isOpen());
    const ScopedSignal ignoredPipe(SIGPIPE, SIG_IGN);
    const ScopedBlock blockedUser(SIGUSR1);
    const std::string out = (dir / "out").string();
    // The argument vector (argv[0] first) and the open descriptors, then the ignored and blocked
    // signals as seen by the program the shell becomes: the shell itself blocks every signal
    // while it waits for a child of its own. All is written before the call returns.
    const std::string script = "{ tr '\\0' '\\n' < /proc/$$/cmdline; ls -l /proc/$$/fd/; } > '" +
                               out + "'; exec grep -E '^Sig(Ign|Blk)' /proc/self/status > '" + out +
                               ".signals'";

    // The empty argument and the one holding a space check that each element reaches the child as
    // one argument, neither split nor dropped.
    EXPECT_EQ(runAndWait("/bin/sh", {"name zero", "-c", script, "", "two words"}), 0);

    // The script has no newline of its own, only a backslash followed by n, so the NUL-to-newline
    // conversion puts each of the five arguments on exactly one line.
    std::istringstream lines(readFile(out));
    std::vector<std::string> words(5);
    for (std::string& word : words) {
        std::getline(lines, word);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"name zero", "-c", script, "", "two words"}));
    const std::string signals = readFile(out + ".signals");
    // The child sees SIGPIPE at its default and SIGUSR1 unblocked, although the test process
    // ignores the first and blocks the second.
    EXPECT_FALSE(maskHolds(signals, "SigIgn", SIGPIPE)) << signals;
    EXPECT_FALSE(maskHolds(signals, "SigBlk", SIGUSR1)) << signals;
    // Everything after the five argument lines is the descriptor listing, which must not show the
    // marker file this process holds open.
    const std::string rest(std::istreambuf_iterator<char>(lines), {});
    EXPECT_EQ(rest.find("inherited-marker"), std::string::npos) << rest;
}

TEST(RunAndWaitTest, ExitCodesAndFailures) {
    TempDir dir;
    // The file is written without execute permission, so only the missing permission makes its
    // start fail.
    std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> argv;
        std::optional<int> result;
    };
    // A normal exit yields its code, while death by a signal and each failure to start yield no
    // value. The bare "sh" case shows that the program is not looked up along PATH.
    const Case cases[] = {
        {"exit code 0", "/bin/sh", {"sh", "-c", "exit 0"}, 0},
        {"exit code 3", "/bin/sh", {"sh", "-c", "exit 3"}, 3},
        {"a signal death", "/bin/sh", {"sh", "-c", "kill -KILL $$"}, std::nullopt},
        {"no file", (dir / "missing").string(), {"missing"}, std::nullopt},
        {"no execute permission", (dir / "not-executable").string(), {"x"}, std::nullopt},
        {"no search along PATH", "sh", {"sh", "-c", "exit 0"}, std::nullopt},
        {"an empty path", "", {""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runAndWait(c.program, c.argv), c.result);
    }
}

}  // namespace
