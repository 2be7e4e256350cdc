/*
 * Exercises the download checksum helpers and the confirm-file functions that sit beside each
 * download. ComputeFileDigests, ComputeFileChecksum and FileSizeOrZero give MD5, optional SHA-256
 * and the size, or empty and zero for a missing file or a folder. WriteConfirmFile records size,
 * checksum and extension as JSON next to the file. CheckConfirmFile compares that record with the
 * file and deletes the confirm file when it fails. Each test builds its files in a fresh TempDir
 * and checks return values, which files remain and the update_manager log lines captured by
 * CapturedLog.
 */
#include "updatemanager/src/download/ConfirmFile.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA2Engine.h>
#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/CLog.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/JsonDocuments.h"
#include "tests/support/TempDir.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/download/FileChecksum.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::deepJson;
using Korvane::Test::jsonOfSize;
using Korvane::Test::Nesting;
using Korvane::Test::TempDir;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is truncated, written and closed within this one
// statement; an open failure is not reported.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file byte for byte; a missing file yields an empty string.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FileChecksumTest, DigestsOfKnownContents) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string md5;
        std::string sha256;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        writeText(dir / "file", c.content);
        EXPECT_EQ(ComputeFileChecksum(dir / "file"), c.md5);
        const FileDigests both = ComputeFileDigests(dir / "file", true);
        EXPECT_EQ(both.md5, c.md5);
        EXPECT_EQ(both.sha256, c.sha256);
        // Passing false skips SHA-256 and leaves that field empty.
        EXPECT_EQ(ComputeFileDigests(dir / "file", false).sha256, "");
        EXPECT_EQ(FileSizeOrZero(dir / "file"), static_cast<std::int64_t>(c.content.size()));
    }
    // A missing file yields empty digests and size 0 rather than an error.
    EXPECT_EQ(ComputeFileDigests(dir / "missing", true).sha256, "");
    EXPECT_EQ(ComputeFileChecksum(dir / "missing"), "");
    EXPECT_EQ(FileSizeOrZero(dir / "missing"), 0);
    // A folder is treated the same as a missing file: an empty checksum and size 0.
    EXPECT_EQ(ComputeFileChecksum(dir.path()), "");
    EXPECT_EQ(FileSizeOrZero(dir.path()), 0);
}

TEST(FileChecksumTest, MatchesAnIndependentDigestAcrossBlockBoundaries) {
    TempDir dir;
    std::string content;
    // Builds (3 << 20) + 5 = 3,145,733 bytes of varying data, so a chunked read must handle
    // several full blocks plus a short tail.
    for (std::size_t i = 0; content.size() < (3u << 20) + 5; ++i) {
        content += static_cast<char>((i * 131 + i / 7) & 0xff);
    }
    writeText(dir / "big", content);
    // Reference digests are computed in memory with a single update, independent of how the file
    // is read in chunks.
    Poco::MD5Engine md5;
    md5.update(content.data(), content.size());
    Poco::SHA2Engine sha256(Poco::SHA2Engine::SHA_256);
    sha256.update(content.data(), content.size());
    const FileDigests digests = ComputeFileDigests(dir / "big", true);
    EXPECT_EQ(digests.md5, Poco::DigestEngine::digestToHex(md5.digest()));
    EXPECT_EQ(digests.sha256, Poco::DigestEngine::digestToHex(sha256.digest()));
    EXPECT_EQ(ComputeFileChecksum(dir / "big"), digests.md5);
}

TEST(ConfirmFileTest, WritesTheExactLayout) {
    TempDir dir;
    writeText(dir / "setup.exe", "abc");
    // Empty checksum and extension arguments make WriteConfirmFile compute the MD5 and take the
    // file's own extension; size is written as a JSON string with four-space indentation.
    WriteConfirmFile(dir / "setup.exe", "", "");
    EXPECT_EQ(readText(dir / "setup.exe.confirm"),
              "{\n"
              "    \"size\": \"3\",\n"
              "    \"checksum\": \"900150983cd24fb0d6963f7d28e17f72\",\n"
              "    \"extension\": \".exe\"\n"
              "}\n");

    // Given values are stored as they are and replace the earlier confirm file.
    WriteConfirmFile(dir / "setup.exe", "given", ".zip");
    EXPECT_NE(readText(dir / "setup.exe.confirm")
                  .find("\"checksum\": \"given\",\n    \"extension\": \".zip\""),
              std::string::npos);

    // A missing file is still recorded, with size 0 and empty fields, yet CheckConfirmFile rejects
    // that record.
    WriteConfirmFile(dir / "absent", "", "");
    EXPECT_EQ(readText(dir / "absent.confirm"),
              "{\n    \"size\": \"0\",\n    \"checksum\": \"\",\n    \"extension\": \"\"\n}\n");
    EXPECT_FALSE(CheckConfirmFile((dir / "absent").string(), (dir / "absent.confirm").string()));

    // A missing parent folder surfaces as a thrown property_tree json_parser_error, not a return
    // value.
    EXPECT_THROW(WriteConfirmFile(dir / "no-folder" / "setup.exe", "x", ".exe"),
                 boost::property_tree::json_parser_error);
}

TEST(ConfirmFileTest, CheckTable) {
    struct Case {
        const char* name;
        std::int64_t fileSize;  // -1: no file
        const char* confirm;    // nullptr: no confirm file
        bool valid;
        const char* logged;  // expected in the log, or ""
    };
    const std::string over2GiB = std::to_string((3LL << 30) + 7);
    const std::string validJson =
        "{\"size\": \"1000\", \"checksum\": \"x\", \"extension\": \".exe\"}";
    // Size is compared as an integer: a JSON number or a trailing space is accepted, a trailing
    // non-digit is not, and a recorded 0 never confirms even an empty file. Only read or parse
    // failures are logged; plain mismatches are silent.
    const Case cases[] = {
        {"valid", 1000, validJson.c_str(), true, ""},
        {"size changed", 1001, validJson.c_str(), false, ""},
        {"size as a number", 1000, "{\"size\": 1000}", true, ""},
        {"size padded", 1000, "{\"size\": \"1000 \"}", true, ""},
        {"size not an integer", 1000, "{\"size\": \"1000x\"}", false, ""},
        {"size missing", 1000, "{\"checksum\": \"x\"}", false, ""},
        {"not JSON", 1000, "size=1000", false, "Error reading confirm file "},
        {"empty file recorded as 0", 0, "{\"size\": \"0\"}", false, ""},
        {"file missing", -1, "{\"size\": \"0\"}", false, ""},
        {"confirm file missing", 1000, nullptr, false, "Error reading confirm file "},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's confirm file from leaking into the next.
        TempDir dir;
        const fs::path file = dir / "setup.exe";
        const fs::path confirm = dir / "setup.exe.confirm";
        // A fileSize of -1 leaves the download itself absent.
        if (c.fileSize >= 0) {
            writeText(file, std::string(static_cast<std::size_t>(c.fileSize), 'x'));
        }
        if (c.confirm) {
            writeText(confirm, c.confirm);
        }
        // Capture starts after the files are written, so only CheckConfirmFile's own output is
        // examined.
        CapturedLog log("update_manager:debug");
        EXPECT_EQ(CheckConfirmFile(file.string(), confirm.string()), c.valid) << c.name;
        const std::string logged = log.text();
        // A failed check deletes the confirm file, so it survives exactly when the check passes.
        EXPECT_EQ(fs::exists(confirm), c.valid) << c.name;
        if (*c.logged) {
            EXPECT_NE(logged.find(c.logged + confirm.string()), std::string::npos)
                << c.name << logged;
        } else {
            EXPECT_EQ(logged, "") << c.name;
        }
    }
}

TEST(ConfirmFileTest, ParseErrorIsLoggedWithTheParserText) {
    TempDir dir;
    writeText(dir / "a.exe", "abc");
    writeText(dir / "a.exe.confirm", "{ not json");
    CapturedLog log("update_manager:debug");
    EXPECT_FALSE(CheckConfirmFile((dir / "a.exe").string(), (dir / "a.exe.confirm").string()));
    const std::string logged = log.text();
    // The parser's message follows the path directly, inside parentheses.
    EXPECT_NE(logged.find("Error reading confirm file " + (dir / "a.exe.confirm").string() + "("),
              std::string::npos)
        << logged;
}

// JsonReader accepts 512 levels of nesting and kMaxSize bytes, and rejects 513 levels or one more
// byte. Either refusal makes ConfirmedExtension fall back to ".tmp" and makes the check fail with
// an error-level log and a deleted confirm file.
TEST(ConfirmFileTest, DepthAndSizeLimitsCountAsAMismatch) {
    struct Case {
        const char* name;
        std::string confirm;
        const char* refusal;  // the reader's text in the log, or nullptr: read
    };
    // These members match the 3-byte "abc" download and name ".exe", so only depth or size can
    // decide the outcome.
    const char* const members = R"("size": "3", "extension": ".exe")";
    const Case cases[] = {
        {"511 arrays", deepJson(members, 511, Nesting::Arrays), nullptr},
        {"512 arrays", deepJson(members, 512, Nesting::Arrays), nullptr},
        {"513 arrays", deepJson(members, 513, Nesting::Arrays),
         "<unspecified file>(1): nesting too deep"},
        {"511 objects", deepJson(members, 511, Nesting::Objects), nullptr},
        {"512 objects", deepJson(members, 512, Nesting::Objects), nullptr},
        {"513 objects", deepJson(members, 513, Nesting::Objects),
         "<unspecified file>(1): nesting too deep"},
        {"exactly the size limit", jsonOfSize(members, JsonReader::kMaxSize), nullptr},
        {"one byte over the size limit", jsonOfSize(members, JsonReader::kMaxSize + 1),
         "<unspecified file>: document too large"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir / "setup.tmp";
        const fs::path confirm = ConfirmFilePath(file);
        writeText(file, "abc");
        writeText(confirm, c.confirm);
        // ConfirmedExtension runs before capture begins, so the empty-log expectation covers only
        // CheckConfirmFile.
        EXPECT_EQ(ConfirmedExtension(file), c.refusal ? ".tmp" : ".exe") << c.name;
        CapturedLog log("update_manager:debug");
        EXPECT_EQ(CheckConfirmFile(file.string(), confirm.string()), c.refusal == nullptr)
            << c.name;
        const std::string logged = log.text();
        if (c.refusal) {
            EXPECT_NE(logged.find("| error  | Error reading confirm file " + confirm.string() +
                                  "(" + c.refusal + ")\n"),
                      std::string::npos)
                << c.name << logged;
        } else {
            EXPECT_EQ(logged, "") << c.name;
        }
        EXPECT_EQ(fs::exists(confirm), c.refusal == nullptr) << c.name;
    }
}

// An ifstream opens a folder, and /proc/self/mem, without complaint; the first read fails.
TEST(ConfirmFileTest, ConfirmFileThatOpensButCannotBeRead) {
    // readError is the errno whose message must end the logged read error. remains marks the case
    // where deletion fails with ENOTEMPTY.
    struct Case {
        const char* name;
        void (*make)(const fs::path& confirm);
        int readError;  // errno of the failed read
        bool remains;   // the removal fails
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& confirm) { fs::create_directory(confirm); }, EISDIR,
         false},
        {"folder with a file",
         [](const fs::path& confirm) {
             fs::create_directory(confirm);
             writeText(confirm / "inside", "x");
         },
         EISDIR, true},
        {"link to a file whose reads fail",
         [](const fs::path& confirm) { fs::create_symlink("/proc/self/mem", confirm); }, EIO,
         false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir / "setup.tmp";
        const fs::path confirm = ConfirmFilePath(file);
        writeText(file, "abc");
        c.make(confirm);

        EXPECT_EQ(ConfirmedExtension(file), ".tmp") << c.name;
        CapturedLog log("update_manager:debug");
        EXPECT_FALSE(CheckConfirmFile(file.string(), confirm.string())) << c.name;
        const std::string logged = log.text();
        const std::string readError =
            "| error  | Error reading confirm file " + confirm.string() + "(";
        const auto at = logged.find(readError);
        ASSERT_NE(at, std::string::npos) << c.name << logged;
        // Cutting at the next newline makes ends_with test this log entry rather than the whole
        // capture.
        const std::string line = logged.substr(at, logged.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with(std::generic_category().message(c.readError) + ")"))
            << c.name << line;
        // symlink_status checks the link itself, so the /proc/self/mem link counts as removed even
        // though its target exists.
        EXPECT_EQ(fs::exists(fs::symlink_status(confirm)), c.remains) << c.name;
        const bool failedRemoval =
            logged.find("Failed to remove " + confirm.string() + "(" +
                        std::generic_category().message(ENOTEMPTY) + ")") != std::string::npos;
        EXPECT_EQ(failedRemoval, c.remains) << c.name << logged;
    }
}

TEST(ConfirmFileTest, LargeSparseFileKeepsItsFull64BitSize) {
    TempDir dir;
    const fs::path file = dir / "large.bin";
    writeText(file, "");
    // (3 << 30) + 7 = 3,221,225,479 bytes exceeds 32-bit range, and resize_file makes it sparse,
    // so no data is written. A pass shows the size is read and compared as 64-bit.
    const std::uintmax_t size = (3ULL << 30) + 7;
    fs::resize_file(file, size);
    writeText(ConfirmFilePath(file), "{\"size\": \"" + std::to_string(size) + "\"}");
    EXPECT_TRUE(CheckConfirmFile(file.string(), ConfirmFilePath(file).string()));
}

// Without a confirm file the file's own extension is used. A recorded non-empty string wins, while
// an empty, missing, non-string or unparsable entry falls back.
TEST(ConfirmFileTest, ConfirmedExtensionPrefersTheRecordedOne) {
    TempDir dir;
    writeText(dir / "setup.tmp", "abc");
    EXPECT_EQ(ConfirmedExtension(dir / "setup.tmp"), ".tmp");
    WriteConfirmFile(dir / "setup.tmp", "", ".exe");
    EXPECT_EQ(ConfirmedExtension(dir / "setup.tmp"), ".exe");

    struct Case {
        const char* confirm;
        const char* expected;
    };
    const Case cases[] = {
        {"{\"extension\": \"\"}", ".tmp"},           {"{\"size\": \"3\"}", ".tmp"},
        {"{\"extension\": {\"a\": \"b\"}}", ".tmp"}, {"garbage", ".tmp"},
        {"{\"extension\": \".zip\"}", ".zip"},
    };
    for (const auto& c : cases) {
        writeText(dir / "setup.tmp.confirm", c.confirm);
        EXPECT_EQ(ConfirmedExtension(dir / "setup.tmp"), c.expected) << c.confirm;
    }
    // A name without an extension and without a confirm file yields an empty string.
    EXPECT_EQ(ConfirmedExtension(dir / "README"), "");
}

TEST(ConfirmFileTest, RemoveDownloadFilesGoesOnPastAComponentThatCannotBeDeleted) {
    TempDir dir;
    // A non-empty folder under a component's name cannot be deleted as a file.
    fs::create_directories(dir / "stuck.bin" / "inside");
    for (const char* name : {"a.bin", "a.bin.confirm", "stuck.bin.confirm", "b.bin",
                             "b.bin.confirm", "setup.exe", "setup.exe.confirm"}) {
        writeText(dir / name, "x");
    }
    // Every listed component and its confirm file are removed, along with the setup file and its
    // confirm file. The undeletable stuck.bin keeps its confirm file, and the absent gone.bin is
    // not an error; the call still returns true.
    EXPECT_TRUE(RemoveDownloadFiles(
        {dir / "a.bin", dir / "stuck.bin", dir / "b.bin", dir / "gone.bin"}, dir / "setup.exe"));
    for (const char* name :
         {"a.bin", "a.bin.confirm", "b.bin", "b.bin.confirm", "setup.exe", "setup.exe.confirm"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "stuck.bin.confirm"));

    fs::create_directories(dir / "setup.exe" / "inside");
    // If the setup file itself cannot be removed, the result is false.
    EXPECT_FALSE(RemoveDownloadFiles({}, dir / "setup.exe"));
    // A setup file that never existed counts as removed.
    EXPECT_TRUE(RemoveDownloadFiles({}, dir / "never-downloaded.exe"));
}

}  // namespace
}  // namespace Korvane::UpdateManager
