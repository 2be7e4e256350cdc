#include "updatemanager/src/resources/ReleaseNotesPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/engine/resources/DescriptionLog.h"
#include "tests/support/FileBytes.h"

namespace Korvane::UpdateManager {
namespace {

namespace fs = std::filesystem;

// Log location prefix; the messages checked below are appended to it with no separator.
const std::string kWhere = "Korvane::UpdateManager::ProductDescription::AddResourceServerInfo";

// Every page starts with this exact header; pinning its size at 196 bytes makes any edit to it
// show up first as a length failure.
const std::string kStyleBlock =
    "<style type=\"text/css\"> \n"
    "h1, h2, h3, ul, li,html,p{font-family:Arial, Helvetica, sans-serif; } \n"
    "li{font-size:18px;} \n"
    "h3{font-size:20px;}\n"
    "html{background-color:#f7f7f7;}\n"
    "p{font-size:18px;}\n"
    "</style>";

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below `root`, as paths relative to it.
std::vector<std::string> entriesBelow(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(fs::relative(entry.path(), root).string());
    }
    // Sorted so that comparisons do not depend on the order in which directory iteration yields
    // entries.
    std::sort(entries.begin(), entries.end());
    return entries;
}

class ReleaseNotesPageTest : public Korvane::Test::DescriptionLogTest {
protected:
    // Only "res" exists at the start; the entry lists in the tests show that "temp" below it is
    // created by the call under test.
    ReleaseNotesPageTest() { fs::create_directory(dir / "res"); }

    // The resources folder as the system would hold it: with its trailing separator.
    std::string resourcesFolder() const { return (dir / "res").string() + "/"; }
    fs::path page() const { return dir / "res" / "temp" / "soft_1234.html"; }

    Korvane::Test::TempDir dir;
    const ProductKey key{"1234", "soft"};
};

TEST_F(ReleaseNotesPageTest, WritesTheStyledPageAndAnswersItsUrl) {
    // In the written page the typographic quote sequences become ASCII quotes, while the accented
    // letters and the dash sequence pass through unchanged.
    const std::string notes =
        "<h3>\xE2\x80\x9C"
        "Fast\xE2\x80\x9D</h3><p>It\xE2\x80\x99s \xE2\x80\x98new\xE2\x80\x99 "
        "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 done</p>";
    std::string url;
    const std::string output =
        capture([&] { url = WriteReleaseNotesPage(resourcesFolder(), key, notes); });

    EXPECT_EQ(kStyleBlock.size(), 196u);
    EXPECT_EQ(readFile(page()),
              kStyleBlock + "\n\n" +
                  "<h3>\"Fast\"</h3><p>It's 'new' \xC3\xA9t\xC3\xA9 \xE2\x80\x94 done</p>");
    EXPECT_EQ(url, "file://" + page().string());
    EXPECT_EQ(output, "");

    // The next description of the same product replaces the page.
    EXPECT_EQ(WriteReleaseNotesPage(resourcesFolder(), key, "<p>2</p>"), url);
    EXPECT_EQ(readFile(page()), kStyleBlock + "\n\n<p>2</p>");
    EXPECT_EQ(entriesBelow(dir.path()),
              (std::vector<std::string>{"res", "res/temp", "res/temp/soft_1234.html"}));
}

TEST_F(ReleaseNotesPageTest, NotesThatAreNotUtf8AreWrittenAsTheyAre) {
    // Invalid and truncated multibyte sequences are neither refused nor repaired; the bytes reach
    // the file as given.
    const std::string notes = "<p>\xFF\xFE bad \xE2\x80 cut \xC3</p>\xE2\x80";
    EXPECT_FALSE(WriteReleaseNotesPage(resourcesFolder(), key, notes).empty());
    EXPECT_EQ(readFile(page()), kStyleBlock + "\n\n" + notes);
}

TEST_F(ReleaseNotesPageTest, FolderIsTheResourcesFolderFollowedDirectlyByTemp) {
    // Without a trailing separator, "res" + "temp" becomes "restemp", a sibling of res, so callers
    // must pass a folder ending in "/".
    const std::string url = WriteReleaseNotesPage(dir.path().string() + "/res", key, "x");
    EXPECT_EQ(url, "file://" + (dir / "restemp" / "soft_1234.html").string());
    EXPECT_EQ(readFile(dir / "restemp" / "soft_1234.html"), kStyleBlock + "\n\nx");
}

TEST_F(ReleaseNotesPageTest, RelativeFolderGivesAnAbsoluteUrl) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    // A relative folder still yields an absolute URL; the working directory is restored right
    // after the call so that later tests see the original one.
    const std::string url = WriteReleaseNotesPage("res/", key, "x");
    fs::current_path(previous);
    EXPECT_EQ(url, "file://" + page().string());
    EXPECT_TRUE(fs::is_regular_file(page()));
}

TEST_F(ReleaseNotesPageTest, MissingParentWritesNothing) {
    std::string url = "unset";
    const std::string output =
        capture([&] { url = WriteReleaseNotesPage((dir / "missing").string() + "/", key, "x"); });
    EXPECT_EQ(url, "");
    EXPECT_EQ(output, "");
    EXPECT_EQ(entriesBelow(dir.path()), std::vector<std::string>{"res"});
    EXPECT_EQ(WriteReleaseNotesPage("", key, "x"), "");
}

TEST_F(ReleaseNotesPageTest, KeysThatLeaveTheFolderAreRefused) {
    const ProductKey unsafe[] = {{"../../escape", "soft"},
                                 {"a/b", "soft"},
                                 {"1234", "../.."},
                                 {"..", "soft"},
                                 {"x..y", "soft"}};
    // An id or type containing "/" or "..", even inside a name such as "x..y", is refused with an
    // error that names the whole page file.
    for (const auto& bad : unsafe) {
        SCOPED_TRACE(bad.type + "_" + bad.id);
        std::string url = "unset";
        const std::string output =
            capture([&] { url = WriteReleaseNotesPage(resourcesFolder(), bad, "x"); });
        EXPECT_EQ(url, "");
        EXPECT_NE(output.find(errorLine(kWhere + "unsafe page name refused: " + bad.type + "_" +
                                        bad.id + ".html")),
                  std::string::npos)
            << output;
    }
    // The temp folder is created before the name check, so refused keys still leave res/temp
    // behind, with no file in it.
    EXPECT_EQ(entriesBelow(dir.path()), (std::vector<std::string>{"res", "res/temp"}));
}

TEST_F(ReleaseNotesPageTest, FileSystemErrorIsLoggedWithTheFolder) {
    Korvane::Test::writeFileBytes(dir / "file", "not a folder");
    // Creating this folder fails because "file" is a regular file; the log reports the path with
    // "/temp" appended.
    const std::string folder = (dir / "file").string() + "/temp";
    std::string url = "unset";
    const std::string output =
        capture([&] { url = WriteReleaseNotesPage((dir / "file").string() + "/", key, "x"); });
    EXPECT_EQ(url, "");
    EXPECT_NE(output.find("| description     | error  | " + kWhere + "filesystem error: "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(std::string(kLogContinuation) + "dest_dir = " + folder + "\n"),
              std::string::npos)
        << output;
}

TEST_F(ReleaseNotesPageTest, PageThatCannotBeWrittenGivesNoUrl) {
    // "temp" is a file: the page cannot be opened.
    Korvane::Test::writeFileBytes(dir / "res" / "temp", "");
    EXPECT_EQ(WriteReleaseNotesPage(resourcesFolder(), key, "x"), "");
    fs::remove(dir / "res" / "temp");

    // The page opens but every write fails.
    fs::create_directory(dir / "res" / "temp");
    // /dev/full accepts the open but fails every write for lack of space, so this exercises only
    // the failure on the write path.
    fs::create_symlink("/dev/full", page());
    EXPECT_EQ(WriteReleaseNotesPage(resourcesFolder(), key, "x"), "");
}

}  // namespace
}  // namespace Korvane::UpdateManager
