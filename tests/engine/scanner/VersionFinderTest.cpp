/*
 * Tests the scanner's version finders. FileVersionFinder reads the version resource of an
 * executable, JsonVersionFinder reads a top-level "version" member, RegKeyVersionFinder reads a
 * folder from a registry value and adds a middle and a relative path to it, and VersionFinderSet
 * tries several finders in order. Each test builds real files in a TempDir, with executables made
 * by the PE image builder. The registry tests also write an export file that KORVANE_REGISTRY_FILE
 * points at. Every lookup goes through find(), which checks the found flag, the targetExists flag
 * and the version string together, while CapturedLog checks the log lines.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/scanner/ScannerTestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/PeImageBuilder.h"
#include "updatemanager/src/scanner/FileVersionFinder.h"
#include "updatemanager/src/scanner/JsonVersionFinder.h"
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"
#include "updatemanager/src/scanner/VersionFinderSet.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::ScopedEnv;
using Test::TempDir;
using Test::ScannerTests::occurrences;
using Test::ScannerTests::writeFile;

// Result of one Find call. version starts at the same text as find()'s default, so a finder that
// leaves it alone shows up as "before".
struct Outcome {
    bool found = false;
    bool targetExists = false;
    std::string version = "before";
};

// Presets version to startVersion and returns all three results, so a test can tell whether the
// finder wrote the version, set the existence flag, or did both.
Outcome find(const VersionFinder& finder, const std::string& startVersion = "before") {
    Outcome outcome;
    outcome.version = startVersion;
    // The flag is flipped from its default false to true before the call, so a case that expects
    // false proves the finder cleared it.
    outcome.targetExists = !outcome.targetExists;  // must be set on every call
    outcome.found = finder.Find(outcome.version, outcome.targetExists);
    return outcome;
}

// Creates the parent folders so that nested targets such as bin/app.exe can be written. The four
// numbers come back as dotted text, so {2, 4, 0, 1764} reads as "2.4.0.1764".
void writeExecutable(const std::filesystem::path& file, std::array<std::uint16_t, 4> version) {
    std::filesystem::create_directories(file.parent_path());
    Test::PeImageOptions options;
    options.fileVersion = version;
    Test::writePeImage(file, options);
}

TEST(FileVersionFinderTest, ReadsTheVersionResourceOfAnExistingFile) {
    TempDir dir;
    writeExecutable(dir / "app.exe", {2, 4, 0, 1764});
    writeFile(dir / "notes.txt", "not an image");
    std::filesystem::create_directory(dir / "folder");

    CapturedLog log;
    const Outcome image = find(FileVersionFinder(dir / "app.exe"));
    EXPECT_TRUE(image.found);
    EXPECT_TRUE(image.targetExists);
    EXPECT_EQ(image.version, "2.4.0.1764");

    // A text file and a directory both exist, so targetExists is true. Neither yields a version,
    // so found is false and the preset version stays unchanged.
    for (const char* name : {"notes.txt", "folder"}) {
        const Outcome other = find(FileVersionFinder(dir / name));
        EXPECT_FALSE(other.found) << name;
        EXPECT_TRUE(other.targetExists) << name;
        EXPECT_EQ(other.version, "before") << name;
    }
    // Only a path that does not exist clears targetExists.
    const Outcome missing = find(FileVersionFinder(dir / "missing.exe"));
    EXPECT_FALSE(missing.found);
    EXPECT_FALSE(missing.targetExists);

    const std::string text = log.text();
    // Exactly one "Found version" line is logged, and it names the full item path. The failing and
    // missing lookups add none.
    EXPECT_EQ(occurrences(text, "FileVersion: Found version "), 1u) << text;
    EXPECT_NE(
        text.find("FileVersion: Found version 2.4.0.1764 for item " + (dir / "app.exe").string()),
        std::string::npos)
        << text;
}

TEST(JsonVersionFinderTest, Table) {
    TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: no file
        bool found;
        bool targetExists;
        std::string version;
        std::string logged;
    };
    // 100000 opening brackets followed by as many closing ones make valid JSON. The finder must
    // give up with "nesting too deep" and leave the version as it was.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"text version", R"({"version": "1.2.3"})", true, true, "1.2.3",
         "JsonVersion: Found version 1.2.3 for item "},
        {"numeric version", R"({"version": 1.2})", true, true, "1.2",
         "JsonVersion: Found version 1.2"},
        {"first of two", R"({"version": "1", "version": "2"})", true, true, "1", ""},
        {"empty version", R"({"version": ""})", false, true, "", ""},
        {"object version", R"({"version": {"major": 1}})", false, true, "", ""},
        {"no version", R"({"name": "x"})", false, true, "before", "': No such node (version)"},
        {"nested version only", R"({"info": {"version": "1.0"}})", false, true, "before",
         "No such node (version)"},
        {"array", R"(["version"])", false, true, "before", "No such node (version)"},
        {"broken", R"({"version": "1.0")", false, true, "before", "Bad json syntax in file '"},
        {"empty file", "", false, true, "before", "Bad json syntax in file '"},
        {"binary", std::string("\x00\xFF\x01", 3), false, true, "before",
         "Bad json syntax in file '"},
        {"nested far too deep", deep, false, true, "before", "nesting too deep"},
        {"no file", std::nullopt, false, false, "before", ""},
    };
    // The counter gives every case its own file name, so a file written for one case never shows
    // up in a later "no file" case.
    int index = 0;
    for (const auto& c : cases) {
        const auto file = dir / ("v" + std::to_string(index++) + ".json");
        if (c.content) {
            writeFile(file, *c.content);
        }
        CapturedLog log;
        const Outcome outcome = find(JsonVersionFinder(file));
        const std::string text = log.text();
        EXPECT_EQ(outcome.found, c.found) << c.what;
        EXPECT_EQ(outcome.targetExists, c.targetExists) << c.what;
        EXPECT_EQ(outcome.version, c.version) << c.what;
        // An empty logged text matches at position 0, so a case with "" checks no message.
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        // The warning with the exact file path is expected exactly when a file exists and the
        // version stayed "before". That covers syntax errors, too deep nesting and a missing
        // top-level node. An empty or object version overwrites the version with "" and logs no
        // warning.
        const bool warned =
            text.find("Bad json syntax in file '" + file.string() + "': ") != std::string::npos;
        EXPECT_EQ(warned, c.content && outcome.version == "before") << c.what << "\n" << text;
    }
}

class RegKeyVersionFinderTest : public testing::Test {
protected:
    void SetUp() override {
        writeExecutable(product_ / "bin" / "app.exe", {3, 1, 4, 15});
        writeExecutable(product_ / "top.exe", {1, 0, 0, 7});
        writeFile(product_ / "readme.txt", "text");
        const std::string folder = product_.string();
        std::string expandHex;
        // Writes the folder as hex(2) data: each byte as two lowercase hex digits followed by a 00
        // byte. For "C:" this gives ",43,00,3a,00". substr(1) then drops the leading comma, and
        // ",00,00" ends the value.
        for (const char c : folder) {
            expandHex += ",";
            expandHex += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
            expandHex += "0123456789abcdef"[c & 0xF];
            expandHex += ",00";
        }
        // HKLM\SOFTWARE\Vendor\Product holds a string value, a default value (@), an expandable
        // value and a value naming a folder that was never created. HKCU\Software\Vendor has Dir.
        // An HKLM subkey whose own name contains slashes can be reached only by the all-slash
        // location.
        writeFile(registry_,
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\r\n"
                  "\"InstallDir\"=\"" +
                      folder +
                      "\"\r\n"
                      "@=\"" +
                      folder +
                      "\"\r\n"
                      "\"Expand\"=hex(2):" +
                      expandHex.substr(1) +
                      ",00,00\r\n"
                      "\"Missing\"=\"" +
                      (dir_ / "gone").string() +
                      "\"\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Vendor]\r\n"
                      "\"Dir\"=\"" +
                      folder +
                      "\"\r\n"
                      "[HKEY_LOCAL_MACHINE\\HKEY_LOCAL_MACHINE/SOFTWARE/Vendor/Product]\r\n"
                      "\"InstallDir\"=\"" +
                      folder + "\"\r\n");
    }

    // Members are built in declaration order: product_ and registry_ are made from dir_, and env_
    // from registry_, so each must stay below what it uses.
    TempDir dir_;
    std::filesystem::path product_ = dir_ / "Vendor Product";
    std::filesystem::path registry_ = dir_ / "registry.reg";
    ScopedEnv env_{"KORVANE_REGISTRY_FILE", registry_.string()};
};

TEST_F(RegKeyVersionFinderTest, Table) {
    struct Case {
        const char* location;
        const char* relative;
        const char* middle;
        bool found;
        bool targetExists;
        std::string version;
    };
    const char* kInstallDir = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\InstallDir";
    // middle sits between the folder and relative, so "bin" with "app.exe" reaches bin/app.exe,
    // and middle alone can name the file. Root and key names match regardless of case, and a
    // trailing backslash selects the default value. A folder that lacks the file gives
    // false/false, while an existing non-image file gives false/true.
    const Case cases[] = {
        {kInstallDir, "app.exe", "bin", true, true, "3.1.4.15"},
        {kInstallDir, "bin/app.exe", "", true, true, "3.1.4.15"},
        {kInstallDir, "top.exe", "", true, true, "1.0.0.7"},
        {kInstallDir, "", "top.exe", true, true, "1.0.0.7"},
        {"hkey_local_machine\\software\\vendor\\product\\installdir", "top.exe", "", true, true,
         "1.0.0.7"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\", "top.exe", "", true, true, "1.0.0.7"},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Dir", "top.exe", "", true, true, "1.0.0.7"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor/Product\\InstallDir", "top.exe", "", false, false,
         "before"},
        // Only a backslash ends the root name, so this key is HKLM\HKEY_LOCAL_MACHINE/SOFTWARE/...
        {"HKEY_LOCAL_MACHINE/SOFTWARE/Vendor/Product/InstallDir", "top.exe", "", true, true,
         "1.0.0.7"},
        {kInstallDir, "readme.txt", "", false, true, "before"},
        {kInstallDir, "missing.exe", "", false, false, "before"},
        {kInstallDir, "app.exe", "", false, false, "before"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Expand", "top.exe", "", false, false,
         "before"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Missing", "", "", false, false, "before"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Nothing", "top.exe", "", false, false,
         "before"},
        {"HKEY_CLASSES_ROOT\\Vendor\\InstallDir", "top.exe", "", false, false, "before"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = find(RegKeyVersionFinder(c.location, c.relative, c.middle));
        EXPECT_EQ(outcome.found, c.found) << c.location << " " << c.relative;
        EXPECT_EQ(outcome.targetExists, c.targetExists) << c.location << " " << c.relative;
        EXPECT_EQ(outcome.version, c.version) << c.location << " " << c.relative;
    }
}

TEST_F(RegKeyVersionFinderTest, SlashOnlyLocationCannotBeOpened) {
    // The section of the fixture that the "/" spelling reaches is removed here.
    writeFile(registry_,
              "Windows Registry Editor Version 5.00\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\r\n"
              "\"InstallDir\"=\"" +
                  product_.string() + "\"\r\n");
    // The location splits at its last '/', giving the key path below. With that section removed
    // from the export, the lookup finds nothing and clears targetExists.
    const RegKeyVersionFinder finder("HKEY_LOCAL_MACHINE/SOFTWARE/Vendor/Product/InstallDir",
                                     "top.exe", "");
    EXPECT_EQ(finder.keyPath(), "HKEY_LOCAL_MACHINE/SOFTWARE/Vendor/Product");
    EXPECT_EQ(finder.valueName(), "InstallDir");
    const Outcome outcome = find(finder);
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.targetExists);
}

TEST_F(RegKeyVersionFinderTest, LocationSplitsAtTheLastSeparator) {
    // The final backslash splits off Dir, while the earlier '/' stays in the key path.
    const RegKeyVersionFinder mixed("HKEY_CURRENT_USER\\Software/Vendor\\Dir", "", "");
    EXPECT_EQ(mixed.keyPath(), "HKEY_CURRENT_USER\\Software/Vendor");
    EXPECT_EQ(mixed.valueName(), "Dir");
    // With no separator at all, the whole text is used as both the key path and the value name.
    const RegKeyVersionFinder bare("InstallDir", "", "");
    EXPECT_EQ(bare.keyPath(), "InstallDir");
    EXPECT_EQ(bare.valueName(), "InstallDir");
}

TEST_F(RegKeyVersionFinderTest, UnknownRootIsLoggedOnTheExternalChannel) {
    CapturedLog log;
    // "HKLM" is not accepted as a root name, and a bare value name has no root at all. Each one
    // logs the two-line external error once, which gives the expected count of 2.
    for (const char* location : {"HKLM\\SOFTWARE\\Vendor\\Product\\InstallDir", "InstallDir"}) {
        const Outcome outcome = find(RegKeyVersionFinder(location, "top.exe", ""));
        EXPECT_FALSE(outcome.found) << location;
        EXPECT_FALSE(outcome.targetExists) << location;
    }
    const Outcome found = find(RegKeyVersionFinder(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\InstallDir", "top.exe", ""));
    EXPECT_TRUE(found.found);
    const std::string text = log.text();
    EXPECT_EQ(occurrences(text,
                          "| external        | error  | Reg Key is none of {HKEY_CURRENT_USER, "
                          "HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}\n[LOG] ##  The registrykey "
                          "could not be resolved.\n"),
              2u)
        << text;
    // The success line joins the key path and value name with '/', although the location used a
    // backslash there.
    EXPECT_NE(text.find("RegKeyVersion: Found version 1.0.0.7 for item "
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product/InstallDir"),
              std::string::npos)
        << text;
}

// The folder text is converted into 2048 bytes with its NUL, so a folder path of 2047 UTF-8
// bytes is used and one of 2048 is not, although both fit the registry's own limit.
TEST_F(RegKeyVersionFinderTest, FolderTextOfMoreThan2047BytesIsNotUsed) {
    // Builds a folder path of exactly `length` bytes under dir_/long. While more than
    // accents.size() + 20 bytes remain, it adds a slash and the accent block. Then a slash and
    // length - path.size() - 1 copies of `last` fill the rest. The two calls use different last
    // characters, so they make two separate folders.
    const auto folderOfLength = [this](std::size_t length, char last) {
        std::string path = (dir_ / "long").string();
        std::string accents;
        for (int i = 0; i < 100; ++i) {
            accents += "é";
        }
        while (length - path.size() > accents.size() + 20) {
            path += "/" + accents;
        }
        path += "/" + std::string(length - path.size() - 1, last);
        std::filesystem::create_directories(path);
        writeExecutable(std::filesystem::path(path) / "top.exe", {5, 0, 0, 0});
        return path;
    };
    const std::string fits = folderOfLength(2047, 'a');
    const std::string tooLong = folderOfLength(2048, 'b');
    ASSERT_EQ(fits.size(), 2047u);
    ASSERT_EQ(tooLong.size(), 2048u);
    writeFile(registry_,
              "Windows Registry Editor Version 5.00\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n"
              "\"Fits\"=\"" +
                  fits + "\"\r\n\"TooLong\"=\"" + tooLong + "\"\r\n");
    EXPECT_TRUE(
        find(RegKeyVersionFinder("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Fits", "top.exe", ""))
            .found);
    const Outcome outcome =
        find(RegKeyVersionFinder("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\TooLong", "top.exe", ""));
    // The 2048-byte folder is not used at all, so targetExists stays false even though top.exe
    // exists there.
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.targetExists);
}

// Holds a versioned executable, broken JSON, JSON without a version, JSON with an empty version
// and a plain text file.
class VersionFinderSetTest : public testing::Test {
protected:
    void SetUp() override {
        writeExecutable(dir_ / "app.exe", {2, 0, 0, 1});
        writeFile(dir_ / "broken.json", "{");
        writeFile(dir_ / "noversion.json", R"({"name": "x"})");
        writeFile(dir_ / "empty.json", R"({"version": ""})");
        writeFile(dir_ / "notes.txt", "text");
    }
    // Adds finders in the given order. A .json extension picks JsonVersionFinder and anything else
    // picks FileVersionFinder, so even names of missing files get a finder.
    VersionFinderSet set(const std::vector<const char*>& jsonOrFile) {
        VersionFinderSet result;
        for (const char* name : jsonOrFile) {
            const auto path = dir_ / name;
            if (path.extension() == ".json") {
                result.Add(std::make_unique<JsonVersionFinder>(path));
            } else {
                result.Add(std::make_unique<FileVersionFinder>(path));
            }
        }
        return result;
    }
    TempDir dir_;
};

TEST_F(VersionFinderSetTest, Table) {
    struct Case {
        std::vector<const char*> finders;
        bool found;
        bool targetExists;
        const char* version;
    };
    // No case keeps "previous". With no existing target the result is "not_installed", and with
    // existing targets but no version it is "unknown". A finder that wrote "" leaves "", and a
    // later finder that finds a version still wins over an earlier empty one.
    const Case cases[] = {
        {{}, false, false, "not_installed"},
        {{"missing.exe", "missing.json"}, false, false, "not_installed"},
        {{"missing.exe", "app.exe"}, true, true, "2.0.0.1"},
        {{"noversion.json"}, false, true, "unknown"},
        {{"notes.txt", "missing.json"}, false, true, "unknown"},
        {{"empty.json", "missing.exe"}, false, true, ""},
        {{"empty.json", "notes.txt"}, false, true, ""},
        {{"empty.json", "app.exe"}, true, true, "2.0.0.1"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = find(set(c.finders), "previous");
        EXPECT_EQ(outcome.found, c.found) << c.finders.size() << " " << c.version;
        EXPECT_EQ(outcome.targetExists, c.targetExists) << c.version;
        EXPECT_EQ(outcome.version, c.version);
    }
}

TEST_F(VersionFinderSetTest, StopsAtTheFirstFinderThatFindsAVersion) {
    // app.exe is second in the list, so broken.json and empty.json are never read. The one syntax
    // warning and the one "Didn't find" line both come from the single-finder set below.
    const VersionFinderSet stops = set({"missing.exe", "app.exe", "broken.json", "empty.json"});
    // Size counts every added finder, including those whose file is missing.
    EXPECT_EQ(stops.Size(), 4u);
    CapturedLog log;
    const Outcome outcome = find(stops);
    const Outcome misses = find(set({"broken.json"}));
    const std::string text = log.text();
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.version, "2.0.0.1");  // "empty.json" would have left ""
    EXPECT_EQ(occurrences(text, "Bad json syntax in file '"), 1u) << text;
    EXPECT_EQ(occurrences(text, "VersionFinderSet: Didn't find any version number."), 1u) << text;
    // A syntax error still counts as an existing target, so the set reports "unknown" rather than
    // "not_installed".
    EXPECT_EQ(misses.version, "unknown");
}

}  // namespace
}  // namespace Korvane::UpdateManager
