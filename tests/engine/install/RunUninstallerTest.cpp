/*
 * Tests RunUninstaller, which opens the uninstaller at a path, runs it and reports whether it
 * succeeded. Each case either writes a recording script named unins000 in a folder with a blank in
 * its name, or writes no file. It then checks the returned flag, the words the script received,
 * and the Open line, which is logged in every case, even when no file exists.
 */
#include "updatemanager/src/install/RunUninstaller.h"

#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/TempDir.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::recordedWords;
using Korvane::Test::TempDir;
using Korvane::Test::writeInstallerScript;
using Words = std::vector<std::string>;

TEST(RunUninstallerTest, RunsTheUninstallerAndJudgesItsExit) {
    struct Case {
        const char* name;
        bool silent;
        std::string then;  // empty: no uninstaller file
        bool succeeded;
        std::optional<Words> words;
    };
    const Case cases[] = {
        {"exit code 0", true, "exit 0", true, Words{"/VERYSILENT", "/NORESTART"}},
        {"with the user interface", false, "exit 0", true, Words{}},
        {"exit code 3", true, "exit 3", false, Words{"/VERYSILENT", "/NORESTART"}},
        {"a signal death", true, "kill -KILL $$", false, Words{"/VERYSILENT", "/NORESTART"}},
        {"no uninstaller", true, "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The blank in "Product Files" checks that the path reaches the process as one word.
        const std::string path = (dir / "Product Files" / "unins000").string();
        std::filesystem::create_directories(dir / "Product Files");
        if (!c.then.empty()) {
            writeInstallerScript(path, dir / "record", c.then);
        }
        CapturedLog log;

        EXPECT_EQ(RunUninstaller(path, c.silent), c.succeeded);

        const std::string& text = log.text();
        EXPECT_EQ(recordedWords(dir / "record"), c.words);
        const std::string open =
            std::string("Open") + (c.silent ? " silent" : "") + " uninstaller ";
        // The word "silent" appears in the Open line only for silent runs; the rest of the line is
        // the plain path.
        EXPECT_NE(text.find("| install         | info   | " + open + path + "\n"),
                  std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
