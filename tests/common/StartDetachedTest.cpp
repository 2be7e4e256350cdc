/*
 * Starts /bin/sh through startDetached and reads back a report the shell writes once it runs,
 * since the call does not wait for the child. The first test checks the argument vector and that
 * the child leads a session of its own, apart from the test's. It also checks that the marker
 * descriptor does not reach the child. The second test checks that programs which cannot start
 * give a false return.
 */
#include "common/platform/StartDetached.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/OpenMarker.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitForFile.h"

namespace {

using Korvane::Platform::startDetached;
using Korvane::Test::OpenMarker;
using Korvane::Test::TempDir;
using Korvane::Test::waitForFile;

// Splits the text at newlines; a last line without a newline is still kept.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(StartDetachedTest, ChildGetsItsArgumentsOwnSessionAndNoExtraDescriptors) {
    TempDir dir;
    OpenMarker marker(dir / "inherited-marker");
    ASSERT_TRUE(marker.isOpen());
    const std::string out = (dir / "out").string();
    // Lines: the argument vector (argv[0] first), pid and session id, the open descriptors.
    const std::string script =
        "{ tr '\\0' '\\n' < /proc/$$/cmdline; echo \"$$ $(cut -d' ' -f6 "
        "/proc/$$/stat)\"; ls -l /proc/$$/fd/; } > '" +
        out + ".tmp' && mv '" + out + ".tmp' '" + out + "'";

    // The report goes to a temporary name and is then moved into place, so waitForFile sees the
    // file only once it is complete.
    ASSERT_TRUE(startDetached("/bin/sh", {"name zero", "-c", script, "", "two words"}));

    const std::optional<std::string> report = waitForFile(out);
    ASSERT_TRUE(report.has_value());
    const std::vector<std::string> lines = linesOf(*report);
    // The five argument lines and the id line come first, and the descriptor listing follows them.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "name zero");
    EXPECT_EQ(lines[1], "-c");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "two words");
    // This line holds the shell's pid and field 6 of its /proc stat, which is its session id.
    std::istringstream ids(lines[5]);
    pid_t pid = 0;
    pid_t session = -1;
    ids >> pid >> session;
    EXPECT_EQ(session, pid) << "the child leads a session of its own";
    EXPECT_NE(session, ::getsid(0));
    EXPECT_EQ(report->find("inherited-marker"), std::string::npos) << *report;
}

TEST(StartDetachedTest, ReportsWhatCannotBeStarted) {
    TempDir dir;
    std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
    for (const std::string& path : {std::string(), (dir / "missing").string(),
                                    (dir / "not-executable").string(), std::string("sh")}) {
        // Each refusal shows at once in the return value, with no child left to report it: an
        // empty path, a missing file, a file without execute permission, and a bare name that
        // would need a PATH search.
        EXPECT_FALSE(startDetached(path, {path})) << path;
    }
}

}  // namespace
