/*
 * Tests Installer::Install, which runs the single installerFile and judges how it exits. A table
 * of cases runs one script each, covering silent and interactive runs, quoted arguments, a
 * non-zero exit and a killed process. Each case checks the resulting status, the words the script
 * received, and that running, installProgress and installerArguments are reset afterwards. Two
 * more tests check the info lines logged for a run, and the escaped error line plus the
 * UpdateNeeded status when the file is absent.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/TempDir.h"
#include "updatemanager/src/Installer.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::recordedWords;
using Korvane::Test::TempDir;
using Korvane::Test::writeInstallerScript;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(InstallTest, RunsTheInstallerAndJudgesItsExit) {
    struct Case {
        const char* name;
        const char* file;
        bool silent;
        std::string arguments;
        std::string then;
        int status;
        Words words;
    };
    // A non-zero exit and a death by signal end in the same status. A file named with an
    // upper-case .ZIP extension is still run as a program, not unpacked.
    const Case cases[] = {
        {"a silent run", "setup.sh", true, "", "exit 0", 11, {"/VERYSILENT", "/NORESTART"}},
        {"a run with the user interface", "setup.sh", false, "", "exit 0", 11, {}},
        {"a quoted path and several switches",
         "My Product/set up.sh",
         true,
         "/DIR=\"/opt/My Product\" /LOG",
         "exit 0",
         11,
         {"/VERYSILENT", "/NORESTART", "/DIR=/opt/My Product", "/LOG"}},
        {"arguments without the silent switches",
         "setup.sh",
         false,
         "/LOG",
         "exit 0",
         11,
         {"/LOG"}},
        {"exit code 3", "setup.sh", true, "", "exit 3", 15, {"/VERYSILENT", "/NORESTART"}},
        {"a signal death",
         "setup.sh",
         true,
         "",
         "kill -KILL $$",
         15,
         {"/VERYSILENT", "/NORESTART"}},
        {"an archive extension in upper case is a program",
         "pack.ZIP",
         true,
         "",
         "exit 0",
         11,
         {"/VERYSILENT", "/NORESTART"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path script = dir / c.file;
        // Some cases put the script in a subfolder whose name contains a blank, so the parent
        // folders are created first.
        fs::create_directories(script.parent_path());
        writeInstallerScript(script, dir / "record", c.then);
        Installer installer;
        installer.installerFile = script;
        installer.silent = c.silent;
        installer.installerArguments = c.arguments;
        // Set to a value other than -1 so that the reset after the run can be observed.
        installer.installProgress = 0.5;
        installer.status = ProductStatus::InstallInProgress;

        installer.Install();

        EXPECT_EQ(installer.status, c.status) << StatusText(installer.status);
        EXPECT_EQ(recordedWords(dir / "record"), c.words);
        EXPECT_FALSE(installer.running);
        EXPECT_EQ(installer.installProgress, -1.0);
        EXPECT_EQ(installer.installerArguments, "") << "arguments are meant for one run";
    }
}

TEST(InstallTest, LogsTheRunAndTheStart) {
    TempDir dir;
    writeInstallerScript(dir / "setup.sh", dir / "record");
    Installer installer;
    installer.installerFile = dir / "setup.sh";
    installer.silent = true;
    installer.installerArguments = "/LOG";
    CapturedLog log;

    installer.Install();

    const std::string& text = log.text();
    const std::string file = (dir / "setup.sh").string();
    // The Run line shows the file followed by the caller's arguments, without the silent switches;
    // the Open line shows only the file.
    EXPECT_NE(text.find("| install         | info   | Run " + file + " /LOG\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("| install         | info   | Open silent installer " + file + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(installer.status, ProductStatus::InstallComplete);
}

TEST(InstallTest, MissingInstallerNeedsAnUpdate) {
    TempDir dir;
    Installer installer;
    // The file name contains an ampersand and double quotes, to exercise how the logged message
    // escapes them.
    installer.installerFile = dir / "R&D \"setup\".sh";
    installer.status = ProductStatus::InstallInProgress;
    CapturedLog log;

    installer.Install();

    const std::string& text = log.text();
    // In the logged path, each & and " is preceded by an &, while the surrounding quotes stay
    // plain. For example, R&D "setup".sh is logged as R&&D &"setup&".sh.
    const std::string quoted = "| install         | error  | \"" + dir.path().string() +
                               "/R&&D &\"setup&\".sh\" does not exist\n";
    EXPECT_NE(text.find(quoted), std::string::npos) << text;
    EXPECT_EQ(installer.status, ProductStatus::UpdateNeeded);
    EXPECT_FALSE(installer.running);
}

}  // namespace
}  // namespace Korvane::UpdateManager
