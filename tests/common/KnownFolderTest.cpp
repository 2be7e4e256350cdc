/*
 * Checks getKnownFolder. User folders default under HOME and can be overridden by user-dirs.dirs.
 * Profile is HOME or, without it, the password database entry. Machine-wide folders sit under
 * KORVANE_FOLDER_ROOT when it is set and non-empty. Unknown kinds fail, and so do paths of 260
 * bytes or more. A failed call leaves the output untouched.
 */
#include "common/KnownFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using Korvane::FolderKind;
using Korvane::getKnownFolder;
using Korvane::Test::ScopedEnv;
using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;

constexpr const char* kUntouched = "untouched";

// Every lookup runs against a temporary home with no XDG configuration and no folder root.
class KnownFolderTest : public testing::Test {
protected:
    // Any lookup that fails here fails the test and returns the sentinel, so the equality check
    // reports it too.
    static std::string folder(FolderKind kind) {
        std::string out = kUntouched;
        EXPECT_TRUE(getKnownFolder(kind, out)) << static_cast<int>(kind);
        return out;
    }

    static void writeUserDirs(const std::filesystem::path& configDir, const std::string& text) {
        std::filesystem::create_directories(configDir);
        writeFileBytes(configDir / "user-dirs.dirs", text);
    }

    // Member order matters: homeText is built from home, and homeEnv from homeText. The two unset
    // variables stop the machine's own XDG configuration and folder root from affecting results,
    // and each variable is restored when the test ends.
    TempDir home;
    const std::string homeText = home.path().string();
    ScopedEnv homeEnv{"HOME", homeText};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv rootEnv{"KORVANE_FOLDER_ROOT", std::nullopt};
};

TEST_F(KnownFolderTest, UserFoldersDefaultToTheHomeFolder) {
    EXPECT_EQ(folder(FolderKind::Desktop), homeText + "/Desktop");
    EXPECT_EQ(folder(FolderKind::Downloads), homeText + "/Downloads");
    EXPECT_EQ(folder(FolderKind::Documents), homeText + "/Documents");
    EXPECT_EQ(folder(FolderKind::Profile), homeText);
}

// Lines starting with "#" are skipped. A "$HOME/" prefix is replaced by the home folder, and an
// absolute path is kept with its blank. "Dokumente" is relative, so Documents keeps its default.
TEST_F(KnownFolderTest, UserDirsFileOverridesTheDefaults) {
    writeUserDirs(home / ".config",
                  "# This file is written by xdg-user-dirs-update\n"
                  "# XDG_DESKTOP_DIR=\"/commented/out\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                  "XDG_DOWNLOAD_DIR=\"/srv/down loads\"\n"
                  "XDG_DOCUMENTS_DIR=\"Dokumente\"\n");
    EXPECT_EQ(folder(FolderKind::Desktop), homeText + "/Schreibtisch");
    EXPECT_EQ(folder(FolderKind::Downloads), "/srv/down loads");
    // Neither $HOME-relative nor absolute: ignored.
    EXPECT_EQ(folder(FolderKind::Documents), homeText + "/Documents");
}

TEST_F(KnownFolderTest, UserDirsFileIsReadFromXdgConfigHome) {
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    writeUserDirs(home / ".config", "XDG_DOCUMENTS_DIR=\"/not/this/one\"\n");
    writeUserDirs(config.path(),
                  "XDG_DESKTOP_DIR=\"/first\"\n"
                  "XDG_DESKTOP_DIR=\"/second\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"quoted\\\" \\\\dir\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n");
    EXPECT_EQ(folder(FolderKind::Desktop), "/second");
    EXPECT_EQ(folder(FolderKind::Downloads), homeText + "/My \"quoted\" \\dir");
    EXPECT_EQ(folder(FolderKind::Documents), homeText + "/Documents");
}

// The expected answer depends on the machine's password database. With no usable home entry there,
// the lookup must fail and leave the output untouched.
TEST_F(KnownFolderTest, ProfileWithoutHomeComesFromThePasswordDatabase) {
    ScopedEnv noHome("HOME", std::nullopt);
    const passwd* entry = ::getpwuid(::getuid());
    std::string out = kUntouched;
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        EXPECT_FALSE(getKnownFolder(FolderKind::Profile, out));
        EXPECT_EQ(out, kUntouched);
    } else {
        EXPECT_TRUE(getKnownFolder(FolderKind::Profile, out));
        EXPECT_EQ(out, entry->pw_dir);
    }
}

// An unset or empty root gives the real locations. A given root is put in front of them, and its
// trailing slashes are dropped so no "//" appears. Both Program Files kinds map to the same /opt
// folder.
TEST_F(KnownFolderTest, MachineWideFoldersFollowTheFolderRoot) {
    TempDir root;
    const std::string rootText = root.path().string();
    struct Case {
        std::optional<std::string> root;
        std::string programData, programFiles, systemDrive;
    };
    const Case cases[] = {
        {std::nullopt, "/var/lib", "/opt", "/"},
        {"", "/var/lib", "/opt", "/"},
        {rootText, rootText + "/var/lib", rootText + "/opt", rootText + "/"},
        {rootText + "//", rootText + "/var/lib", rootText + "/opt", rootText + "/"},
    };
    for (const Case& c : cases) {
        ScopedEnv override("KORVANE_FOLDER_ROOT", c.root);
        const std::string label = c.root.value_or("(unset)");
        EXPECT_EQ(folder(FolderKind::ProgramData), c.programData) << label;
        EXPECT_EQ(folder(FolderKind::ProgramFilesX86), c.programFiles) << label;
        EXPECT_EQ(folder(FolderKind::ProgramFilesX64), c.programFiles) << label;
        EXPECT_EQ(folder(FolderKind::SystemDrive), c.systemDrive) << label;
    }
}

// Numbers cast to FolderKind that name no known folder must be refused without touching the
// output.
TEST_F(KnownFolderTest, UnknownKindsLeaveOutUnchanged) {
    for (const int kind : {8, 9, 255, -1}) {
        std::string out = kUntouched;
        EXPECT_FALSE(getKnownFolder(static_cast<FolderKind>(kind), out)) << kind;
        EXPECT_EQ(out, kUntouched) << kind;
    }
}

// 259 bytes is the longest accepted path. A 260-byte home is refused for Profile, and a 259-byte
// home fails for Downloads because "/Downloads" adds 10 bytes, making 269. Each refusal prints one
// line on stdout with ENAMETOOLONG as the error number.
TEST_F(KnownFolderTest, PathsOf260BytesOrMoreAreNotFound) {
    const std::string longest = "/" + std::string(258, 'h');  // 259 bytes
    {
        ScopedEnv longHome("HOME", longest);
        EXPECT_EQ(folder(FolderKind::Profile), longest);
    }
    struct Case {
        std::string home;
        FolderKind kind;
    };
    const Case cases[] = {
        {longest + "h", FolderKind::Profile},
        {longest, FolderKind::Downloads},
    };
    for (const Case& c : cases) {
        ScopedEnv longHome("HOME", c.home);
        std::string out = kUntouched;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(getKnownFolder(c.kind, out));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "GetLastError after WideCharToMultiByte returned " +
                      std::to_string(ENAMETOOLONG) + "\n");
        EXPECT_EQ(out, kUntouched);
    }
}

}  // namespace
