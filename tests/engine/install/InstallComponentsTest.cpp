/*
 * Tests Installer::InstallComponents, which goes through the installer's component list in order
 * and installs only the components that have been downloaded. The fixture builds a silent
 * installer whose components all live in one downloads folder. addScript writes a script that
 * records its arguments, and addArchive writes a zip built from entries; both then append a
 * component through add. Each test runs one pass and checks the overall status, each component's
 * resulting state, which scripts recorded their words and the log line left by a failure. The
 * cases show that a failure stops the pass before later components, and that a missing file gives
 * UpdateNeeded rather than Error.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipArchiveBytes.h"
#include "updatemanager/src/Installer.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::recordedWords;
using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;
using Korvane::Test::writeInstallerScript;
using Korvane::Test::zipArchiveBytes;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

// A silent installer whose components are files in one folder; each script component records
// its words into "<name>.record".
class InstallComponentsTest : public ::testing::Test {
protected:
    // Creates the downloads folder up front, because every component path points into it and the
    // script writers do not create folders. The /LOG arguments let the tests see which run
    // receives them.
    InstallComponentsTest() {
        fs::create_directory(folder);
        installer.silent = true;
        installer.installerArguments = "/LOG";
        installer.status = ProductStatus::InstallInProgress;
    }

    // then is the script's last command, so passing "exit 3" makes the component fail after it has
    // already recorded its words.
    void addScript(const std::string& name, int state, const std::string& then = "exit 0") {
        writeInstallerScript(folder / name, record(name), then);
        add(name, state);
    }
    void addArchive(const std::string& name, int state,
                    const std::vector<Korvane::Test::ZipEntry>& entries) {
        writeFileBytes(folder / name, zipArchiveBytes(entries));
        add(name, state);
    }
    // Appends a component without writing any file, so calling add on its own gives a component
    // whose file is missing.
    void add(const std::string& name, int state) {
        installer.components.emplace_back("http://127.0.0.1/" + name, folder / name, state, "",
                                          "h");
    }
    // The file the script named name writes its received words into; recordedWords gives nullopt
    // when the script never ran.
    fs::path record(const std::string& name) const { return folder / (name + ".record"); }
    // Collects the component states in list order, so a test can compare the whole outcome of a
    // pass with one vector.
    std::vector<int> states() const {
        std::vector<int> result;
        for (const ComponentState& component : installer.components) {
            result.push_back(component.state);
        }
        return result;
    }

    TempDir dir;
    // Declared after dir because members are initialised in declaration order, and folder is built
    // from dir.
    const fs::path folder = dir / "downloads";  // an escape would still land inside dir
    Installer installer;
};

TEST_F(InstallComponentsTest, InstallsTheDownloadedComponentsInOrder) {
    addScript("current.sh", ProductStatus::UpToDate);
    addScript("first.sh", ProductStatus::InstallerAvailable);
    addArchive("data.zip", ProductStatus::InstallerAvailable, {{"data/table.txt", "t"}});
    addScript("second.sh", ProductStatus::InstallerAvailable);

    installer.InstallComponents();

    EXPECT_EQ(installer.status, ProductStatus::InstallComplete) << StatusText(installer.status);
    // The component that started up to date keeps its state, while the three downloaded ones all
    // move to one shared resulting state.
    EXPECT_EQ(states(), (std::vector<int>{1, 11, 11, 11}));
    EXPECT_EQ(recordedWords(record("current.sh")), std::nullopt) << "only downloaded ones run";
    EXPECT_EQ(recordedWords(record("first.sh")), (Words{"/VERYSILENT", "/NORESTART", "/LOG"}));
    // The archive's entries are extracted relative to the folder the archive sits in, so
    // data/table.txt appears under downloads.
    EXPECT_TRUE(fs::is_regular_file(folder / "data" / "table.txt"));
    EXPECT_EQ(recordedWords(record("second.sh")), (Words{"/VERYSILENT", "/NORESTART"}))
        << "only the first installer started receives the arguments";
    EXPECT_FALSE(installer.running);
    // The pass ends with installProgress reset to -1, as a single Install does.
    EXPECT_EQ(installer.installProgress, -1.0);
}

TEST_F(InstallComponentsTest, AFailedComponentEndsThePass) {
    addScript("first.sh", ProductStatus::InstallerAvailable);
    addScript("second.sh", ProductStatus::InstallerAvailable, "exit 3");
    addScript("third.sh", ProductStatus::InstallerAvailable);
    CapturedLog log;

    installer.InstallComponents();

    const std::string& text = log.text();
    EXPECT_EQ(installer.status, ProductStatus::Error) << StatusText(installer.status);
    // The failed second component and the never-run third component end with the same state value.
    // The first component keeps the state it reached before the failure.
    EXPECT_EQ(states(), (std::vector<int>{11, 8, 8}));
    EXPECT_EQ(recordedWords(record("second.sh")), (Words{"/VERYSILENT", "/NORESTART"}));
    EXPECT_EQ(recordedWords(record("third.sh")), std::nullopt);
    // The error line names the full path of the component that failed.
    EXPECT_NE(text.find("| install         | error  | Error during install of " +
                        (folder / "second.sh").string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(installer.running);
}

TEST_F(InstallComponentsTest, ARefusedArchiveFailsItsComponent) {
    addArchive("data.zip", ProductStatus::InstallerAvailable, {{"../escape.txt", "x"}});
    addScript("after.sh", ProductStatus::InstallerAvailable);

    installer.InstallComponents();

    EXPECT_EQ(installer.status, ProductStatus::Error) << StatusText(installer.status);
    // The refused archive ends in a different state from the skipped script after it.
    EXPECT_EQ(states(), (std::vector<int>{15, 8}));
    // This is where "../escape.txt" would resolve from the downloads folder, and the file must not
    // be written there.
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_EQ(recordedWords(record("after.sh")), std::nullopt);
    EXPECT_FALSE(installer.running);
}

TEST_F(InstallComponentsTest, AMissingComponentNeedsAnUpdate) {
    addScript("first.sh", ProductStatus::InstallerAvailable);
    // No file is written for gone.sh, so the second component's download is missing.
    add("gone.sh", ProductStatus::InstallerAvailable);
    CapturedLog log;

    installer.InstallComponents();

    const std::string& text = log.text();
    EXPECT_EQ(installer.status, ProductStatus::UpdateNeeded) << StatusText(installer.status);
    EXPECT_EQ(states(), (std::vector<int>{11, 8}));
    // Unlike the failure message in AFailedComponentEndsThePass, the missing path is wrapped in
    // quotes.
    EXPECT_NE(text.find("| install         | error  | \"" + (folder / "gone.sh").string() +
                        "\" does not exist\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(installer.running);
}

}  // namespace
}  // namespace Korvane::UpdateManager
