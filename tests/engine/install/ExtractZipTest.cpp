/*
 * Installer's handling of zip archives is tested through Install and through ExtractZip. An
 * archive is extracted into destinationDir, or beside the archive when none is set. It is also
 * taken for a zip when its confirm file records a ".zip" extension. An archive with even one entry
 * that would land outside the destination is refused whole, with nothing written inside or out;
 * escapes come through parent parts, absolute names, link entries or an existing link that leads
 * out. Bytes that are no archive and a missing archive fail as well. Existing links that stay
 * inside the destination are followed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipArchiveBytes.h"
#include "updatemanager/src/Installer.h"
#include "updatemanager/src/download/ConfirmFile.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;
using Korvane::Test::zipArchiveBytes;
using Korvane::Test::ZipEntry;
namespace fs = std::filesystem;

// Unix mode bits in octal: 040000 is the directory type with 0755 permissions, and 0120000 is the
// symbolic link type with 0777.
constexpr std::uint32_t kFolder = 040755;
constexpr std::uint32_t kLink = 0120777;

// A missing file yields an empty string, because the failed stream gives equal iterators, so a
// failed check shows "" against the expected text.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every path under root, links not followed.
std::set<fs::path> treeOf(const fs::path& root) {
    // The iterator does not enter directory links by default, so a link such as "exit" is listed
    // but not walked twice.
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path());
    }
    return paths;
}

TEST(ExtractZipTest, ExtractsIntoItsDestinationKeepingFolders) {
    const std::vector<ZipEntry> entries = {{"readme.txt", "read me"},
                                           {"bin/", "", kFolder},
                                           {"bin/tool.txt", "tool"},
                                           {"empty/", "", kFolder}};
    struct Case {
        const char* name;
        const char* file;
        const char* confirmedExtension;  // recorded in a confirm file; nullptr: none
        bool toDestinationDir;
    };
    const Case cases[] = {
        {"into destinationDir", "pack.zip", nullptr, true},
        {"beside the archive", "pack.zip", nullptr, false},
        {"by the confirmed extension", "download.bin", ".zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path archive = dir / "downloads" / c.file;
        fs::create_directories(archive.parent_path());
        writeFileBytes(archive, zipArchiveBytes(entries));
        // Only the third case writes a confirm file; its archive is named download.bin, so the
        // recorded ".zip" is all that marks it as a zip.
        if (c.confirmedExtension != nullptr) {
            WriteConfirmFile(archive, "", c.confirmedExtension);
        }
        Installer installer;
        installer.installerFile = archive;
        installer.silent = true;
        // Without destinationDir the files are expected in the archive's own folder.
        const fs::path target = c.toDestinationDir ? dir / "product" : archive.parent_path();
        if (c.toDestinationDir) {
            installer.destinationDir = target.string();
        }

        installer.Install();

        EXPECT_EQ(installer.status, ProductStatus::InstallComplete) << StatusText(installer.status);
        EXPECT_EQ(fileText(target / "readme.txt"), "read me");
        EXPECT_EQ(fileText(target / "bin" / "tool.txt"), "tool");
        EXPECT_TRUE(fs::is_directory(target / "empty"));
        EXPECT_TRUE(fs::exists(archive)) << "deleting downloads is not the runner's business";
        EXPECT_FALSE(installer.running);
    }
}

// An archive with one entry that would land outside the destination is not extracted at all.
TEST(ExtractZipTest, EntriesLandingOutsideAreRefused) {
    struct Case {
        const char* name;
        // The entries are built from the outside folder, so absolute names and link targets can
        // point at it.
        std::vector<ZipEntry> (*entries)(const fs::path& outside);
    };
    const Case cases[] = {
        {"a parent folder part",
         [](const fs::path&) {
             return std::vector<ZipEntry>{{"../escape.txt", "x"}};
         }},
        {"a parent folder part inside the name",
         [](const fs::path&) {
             return std::vector<ZipEntry>{{"a/../../escape.txt", "x"}};
         }},
        {"a parent folder part after a backslash",
         [](const fs::path&) {
             return std::vector<ZipEntry>{{"..\\escape.txt", "x"}};
         }},
        {"a parent folder entry",
         [](const fs::path&) {
             return std::vector<ZipEntry>{{"../escape/", "", kFolder}};
         }},
        {"an absolute name",
         [](const fs::path& outside) {
             return std::vector<ZipEntry>{{(outside / "escape.txt").string(), "x"}};
         }},
        {"a symbolic link and a file through it",
         [](const fs::path& outside) {
             // A link entry's content is its target; the second entry writes through that link.
             return std::vector<ZipEntry>{{"link", outside.string(), kLink},
                                          {"link/escape.txt", "x"}};
         }},
        {"a symbolic link alone",
         [](const fs::path& outside) {
             return std::vector<ZipEntry>{{"link", outside.string(), kLink}};
         }},
        {"a path through an existing link that leads out",
         [](const fs::path&) {
             // The name is harmless in itself; it leads out only through the "exit" link that
             // every case creates in destination before extracting.
             return std::vector<ZipEntry>{{"exit/escape.txt", "x"}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path outside = dir / "outside";
        const fs::path destination = dir / "product";
        fs::create_directories(outside);
        fs::create_directories(destination);
        // The outside folder lies under dir, so anything written through this link also changes
        // the tree compared below.
        fs::create_directory_symlink(outside, destination / "exit");
        // Valid entries go before and after the bad ones, so partial extraction, whether before
        // the bad entry is reached or after it is skipped, shows in the tree comparison.
        std::vector<ZipEntry> entries = {{"first.txt", "1"}};
        for (const ZipEntry& entry : c.entries(outside)) {
            entries.push_back(entry);
        }
        entries.push_back({"last.txt", "2"});
        writeFileBytes(dir / "pack.zip", zipArchiveBytes(entries));
        // The snapshot is taken after the archive is written, so any file or folder that
        // extraction creates, in destination or outside, changes the set.
        const std::set<fs::path> before = treeOf(dir.path());
        Installer installer;
        installer.installerFile = dir / "pack.zip";
        installer.destinationDir = destination.string();
        CapturedLog log;

        installer.Install();

        const std::string& text = log.text();
        EXPECT_EQ(installer.status, ProductStatus::Error) << StatusText(installer.status);
        // The expected message is matched in two halves because the entry's name between them
        // differs per case.
        const std::string line = "| install         | error  | Archive " +
                                 (dir / "pack.zip").string() + " not extracted: its entry ";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_NE(text.find(" would land outside " + destination.string() + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(treeOf(dir.path()), before) << "nothing is written, inside or out";
        EXPECT_FALSE(installer.running);
    }
}

TEST(ExtractZipTest, BytesThatAreNoArchiveAreRefused) {
    TempDir dir;
    writeFileBytes(dir / "pack.zip", "this is not a zip archive");
    const std::set<fs::path> before = treeOf(dir.path());
    Installer installer;
    installer.installerFile = dir / "pack.zip";
    CapturedLog log;

    installer.Install();

    const std::string& text = log.text();
    EXPECT_EQ(installer.status, ProductStatus::Error) << StatusText(installer.status);
    EXPECT_NE(text.find("| install         | error  | Archive " + (dir / "pack.zip").string() +
                        " not extracted: it holds no entries\n"),
              std::string::npos)
        << text;
    // Refusing the bytes must leave the folder exactly as it was, with no destination folder
    // created.
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST(ExtractZipTest, ExistingLinksThatStayInsideAreFollowed) {
    TempDir dir;
    const fs::path destination = dir / "product";
    fs::create_directories(destination / "v2");
    // current is a link to v2, and both lie inside destination, so writing through it stays
    // inside.
    fs::create_directory_symlink(destination / "v2", destination / "current");
    writeFileBytes(dir / "pack.zip", zipArchiveBytes({{"current/tool.txt", "tool"}}));
    Installer installer;
    installer.destinationDir = destination.string();

    // ExtractZip is called directly and reports success as a bool; the file must arrive in the
    // link's target folder.
    EXPECT_TRUE(installer.ExtractZip((dir / "pack.zip").string()));

    EXPECT_EQ(fileText(destination / "v2" / "tool.txt"), "tool");
}

TEST(ExtractZipTest, AnArchiveThatCannotBeOpenedFails) {
    TempDir dir;
    Installer installer;
    // The archive does not exist in the fresh folder, so opening it fails and ExtractZip returns
    // false.
    EXPECT_FALSE(installer.ExtractZip((dir / "missing.zip").string()));
}

}  // namespace
}  // namespace Korvane::UpdateManager
