/*
 * Checks how an Installer derives its status from the local and latest version texts and from the
 * installer file and its confirm file on disk. It does this first for a single file, then for a
 * set of component files. Each table case builds its files in a fresh temporary folder, calls
 * Init, seeds status and runs UpdateStatus. It then reads status and downloadedBytes back.
 */
#include "updatemanager/src/Installer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "updatemanager/src/download/ConfirmFile.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;
namespace fs = std::filesystem;

// Known values map to fixed texts, and values outside the table, such as 16 and -1, share one
// fallback text.
TEST(ProductStatusTest, TextsOfTheTableAndBeyond) {
    EXPECT_STREQ(StatusText(ProductStatus::Unknown), "unknown");
    EXPECT_STREQ(StatusText(ProductStatus::DownloadInterrupted), "download interrupted");
    EXPECT_STREQ(StatusText(ProductStatus::Error), "error");
    EXPECT_STREQ(StatusText(16), "<error state unknown>");
    EXPECT_STREQ(StatusText(-1), "<error state unknown>");
}

TEST(InstallerTest, StatusRuleTable) {
    struct Case {
        const char* name;
        const char* local;
        const char* latest;
        std::optional<std::string> file;  // the installer file's bytes; none: no file
        bool confirmed;                   // a confirm file written for the file as it is
        std::function<void(const fs::path&)> afterConfirm;
        int before;
        int status;
        std::uint64_t downloadedBytes;
    };
    // Rewrites the file with 11 bytes, one more than the 10 the confirm file was written for.
    const auto grow = [](const fs::path& file) { writeFileBytes(file, "0123456789+"); };
    // Versions compare part by part as numbers: a trailing .0 makes no difference, 9.9 is older
    // than 10.0, and not_installed counts as older. A latest version that is unreadable or has a
    // part over 65535 yields status 0. An unconfirmed file reports its 10 bytes as downloaded and
    // a confirmed one reports 0. Seeded statuses 6 and 4 survive the derivation whatever the file
    // shows.
    const Case cases[] = {
        {"equal versions", "2.4.1.0", "2.4.1", std::nullopt, false, {}, 0, 1, 0},
        {"a newer local version", "2.5", "2.4.1", std::nullopt, false, {}, 0, 1, 0},
        {"an older local version", "2.4.0.9999", "2.4.1", std::nullopt, false, {}, 0, 2, 0},
        {"numbers, not texts", "9.9", "10.0", std::nullopt, false, {}, 0, 2, 0},
        {"not installed", "not_installed", "2.4", std::nullopt, false, {}, 0, 2, 0},
        {"an unreadable latest version", "0.0", "2.4.x", std::nullopt, false, {}, 0, 0, 0},
        {"a latest part beyond 16 bits", "0.0", "2.70000", std::nullopt, false, {}, 0, 0, 0},
        {"a file without confirm file", "0.0", "2.4", "0123456789", false, {}, 0, 5, 10},
        {"an interrupted file stays interrupted", "0.0", "2.4", "0123456789", false, {}, 6, 6, 10},
        {"a confirmed file", "0.0", "2.4", "0123456789", true, {}, 0, 8, 0},
        {"a file that grew after its confirm file", "0.0", "2.4", "0123456789", true, grow, 0, 5,
         11},
        {"a running download", "0.0", "2.4", "0123456789", true, {}, 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "setup.exe";
        if (c.file) {
            writeFileBytes(file, *c.file);
        }
        if (c.confirmed) {
            // Confirms the file at its current bytes, so any later change makes the confirm file
            // stale.
            WriteConfirmFile(file, "", "");
        }
        if (c.afterConfirm) {
            c.afterConfirm(file);
        }
        Installer installer;
        installer.Init("http://127.0.0.1/setup.exe", file, {}, c.local, c.latest, {"SKU", "soft"});
        installer.status = c.before;
        installer.UpdateStatus(c.local, c.latest);
        EXPECT_EQ(installer.status, c.status) << StatusText(installer.status);
        EXPECT_EQ(installer.downloadedBytes, c.downloadedBytes);
        // Once the file no longer matches, the derivation deletes its confirm file.
        if (c.afterConfirm) {
            EXPECT_FALSE(fs::exists(installer.ConfirmPath())) << "a stale confirm file stays";
        }
    }
}

class InstallerComponentTest : public ::testing::Test {
protected:
    // A silent installer with one component up to date and two that need a download.
    InstallerComponentTest() {
        installer.silent = true;
        // Its fourth and fifth values are equal, which leaves it at state 1 with no file written.
        // The other two differ or are empty and need a download.
        installer.components.emplace_back("http://127.0.0.1/a.bin", dir / "a.bin", 0, "h1", "h1");
        installer.components.emplace_back("http://127.0.0.1/b.bin", dir / "b.bin", 0, "old", "h2");
        installer.components.emplace_back("http://127.0.0.1/c.bin", dir / "c.bin", 0, "", "h3");
    }

    std::vector<int> states() const {
        std::vector<int> result;
        for (const ComponentState& component : installer.components) {
            result.push_back(component.state);
        }
        return result;
    }

    TempDir dir;
    Installer installer;
};

TEST_F(InstallerComponentTest, VerifiedComponentsMakeTheInstallerAvailable) {
    for (const char* name : {"b.bin", "c.bin"}) {
        writeFileBytes(dir / name, "12345");
        WriteConfirmFile(dir / name, "", "");
    }
    ASSERT_TRUE(installer.UsesComponents());
    // Only the components that need a download decide the result; a.bin is never written and does
    // not hold it back.
    installer.UpdateStatus("0.0", "2.4");
    EXPECT_EQ(installer.status, ProductStatus::InstallerAvailable);
    EXPECT_EQ(states(), (std::vector<int>{1, 8, 8}));
}

TEST_F(InstallerComponentTest, UnconfirmedComponentsArePausedWithTheirBytes) {
    writeFileBytes(dir / "b.bin", "12345");
    writeFileBytes(dir / "c.bin", "123");
    installer.UpdateStatus("0.0", "2.4");
    EXPECT_EQ(installer.status, ProductStatus::DownloadPaused);
    // The bytes of both partial files add up: 5 in b.bin plus 3 in c.bin gives 8.
    EXPECT_EQ(installer.downloadedBytes, 8u);
    EXPECT_EQ(states(), (std::vector<int>{1, 2, 2}));
}

TEST_F(InstallerComponentTest, AComponentWithoutUrlTurnsComponentModeOff) {
    installer.components[2].url.clear();
    // The log capture starts before the check, so the error line it writes is caught.
    Korvane::Test::CapturedLog log("install:error");
    EXPECT_FALSE(installer.UsesComponents());
    EXPECT_NE(log.text().find("Some of the components have empty download URL"), std::string::npos);
}

}  // namespace
}  // namespace Korvane::UpdateManager
