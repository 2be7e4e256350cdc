/*
 * Checks getFileVersion against synthetic PE images from buildPeImage. The fixed file version
 * comes out as "major.minor.build.revision", with major and minor cut to 8 bits and build and
 * revision to 16. Every failure returns false and leaves the output string unchanged. This covers
 * images missing parts, non-image files, each truncation, and each single damaged byte, where
 * success must still give well-formed text.
 */
#include "common/FileVersion.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/FileBytes.h"
#include "tests/support/PeImageBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using Korvane::getFileVersion;
using Korvane::Test::buildPeImage;
using Korvane::Test::PeImageOptions;
using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;

// A sentinel that shows whether a failing call wrote to the output anyway.
constexpr const char* kUntouched = "untouched";

// sscanf returns exactly 4 only for four dotted numbers with nothing after them: a trailing
// character would be read by %c and make the count 5. The ranges then match 8-bit and 16-bit
// fields.
bool isVersionText(const std::string& text) {
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    char tail = 0;
    return std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &major, &minor, &build, &revision, &tail) ==
               4 &&
           major <= 255 && minor <= 255 && build <= 65535 && revision <= 65535;
}

class FileVersionTest : public testing::Test {
protected:
    // A new name per file: replacing a file's content is far slower on some file systems.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path file = dir / name;
        writeFileBytes(file, bytes);
        return file.string();
    }

    TempDir dir;
};

TEST_F(FileVersionTest, ReadsMajorAndMinorAsEightBitsBuildAndRevisionAsSixteen) {
    struct Case {
        std::array<std::uint16_t, 4> words;
        bool pe32Plus;
        const char* expected;
    };
    // Only the low 8 bits of major and minor are kept: 257 (0x101) reads as 1 and 0x1FF as 255.
    // Build and revision keep their full 16 bits, and both image layouts give the same text.
    const Case cases[] = {
        {{1, 2, 4, 5}, false, "1.2.4.5"},
        {{1, 2, 4, 5}, true, "1.2.4.5"},
        {{257, 2, 4, 5}, false, "1.2.4.5"},
        {{3, 0x1FF, 4, 5}, true, "3.255.4.5"},
        {{0xFF, 0, 65535, 65534}, false, "255.0.65535.65534"},
        {{0, 0, 0, 0}, false, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        PeImageOptions options;
        options.fileVersion = c.words;
        options.pe32Plus = c.pe32Plus;
        std::string version = kUntouched;
        EXPECT_TRUE(getFileVersion(write("app.exe", buildPeImage(options)), version)) << c.expected;
        EXPECT_EQ(version, c.expected);
    }
}

TEST_F(FileVersionTest, FilesWithoutAVersionLeaveOutUnchanged) {
    PeImageOptions noResource;
    noResource.versionResource = false;
    PeImageOptions noFixedInfo;
    noFixedInfo.fixedFileInfo = false;
    PeImageOptions badSignature;
    badSignature.fixedFileInfoSignature = 0xFEEF04BC;
    std::string notPe = buildPeImage();
    notPe[0x40] = 'N';  // "NE" instead of "PE"

    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"no version resource", write("a.exe", buildPeImage(noResource))},
        {"wValueLength 0", write("b.exe", buildPeImage(noFixedInfo))},
        {"bad fixed-info signature", write("c.exe", buildPeImage(badSignature))},
        {"no PE signature", write("d.exe", notPe)},
        {"text file", write("e.txt", "just some text, not an image\n")},
        {"empty file", write("f.exe", "")},
        {"only a DOS signature", write("g.exe", "MZ")},
        {"missing file", (dir / "missing.exe").string()},
        {"a folder", dir.path().string()},
    };
    for (const Case& c : cases) {
        std::string version = kUntouched;
        EXPECT_FALSE(getFileVersion(c.path, version)) << c.what;
        EXPECT_EQ(version, kUntouched) << c.what;
    }
}

TEST_F(FileVersionTest, EveryTruncatedImageIsRejected) {
    const std::string image = buildPeImage();
    std::string version;
    ASSERT_TRUE(getFileVersion(write("whole.exe", image), version));
    // The whole image is first shown to succeed, so each failure below comes from the cut alone.
    // Every prefix from 0 bytes to one short of the full size is tried.
    for (std::size_t length = 0; length < image.size(); ++length) {
        version = kUntouched;
        const std::string name = "cut-" + std::to_string(length) + ".exe";
        EXPECT_FALSE(getFileVersion(write(name, image.substr(0, length)), version)) << length;
        EXPECT_EQ(version, kUntouched) << length;
    }
}

// Any single damaged byte, in a header, the resource tree or the version block, must give a
// clean answer: no crash, no read outside the file, and a well-formed text on success.
TEST_F(FileVersionTest, DamagedImagesAreHandledSafely) {
    for (const bool pe32Plus : {false, true}) {
        PeImageOptions options;
        options.pe32Plus = pe32Plus;
        const std::string image = buildPeImage(options);
        for (std::size_t at = 0; at < image.size(); ++at) {
            std::string damaged = image;
            // XOR with 0xFF flips every bit of one byte, for each byte position in both the PE32
            // and PE32+ layouts.
            damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
            std::string version = kUntouched;
            const std::string name =
                "damaged-" + std::to_string(pe32Plus) + "-" + std::to_string(at);
            if (getFileVersion(write(name, damaged), version)) {
                EXPECT_TRUE(isVersionText(version)) << at << ": " << version;
            } else {
                EXPECT_EQ(version, kUntouched) << at;
            }
        }
    }
}

}  // namespace
