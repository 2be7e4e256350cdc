/*
 * Tests readRegistryString against a registry export file named by KORVANE_REGISTRY_FILE, which is
 * read again at each lookup. The fixture writes the given content there and asks for one string
 * value under a root and a subkey. The tables cover headers, encodings, key and value syntax,
 * deletions, the value types accepted, malformed input and the size limits. The last test covers
 * the cases where no file is read at all.
 */
#include "common/platform/RegistryFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/engine/scanner/ScannerTestSupport.h"

namespace Korvane::Platform {
namespace {

using Test::ScopedEnv;
using Test::TempDir;
using Test::ScannerTests::writeFile;

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\r\n";

// Emits each UTF-16 unit as two bytes, low byte first, which is how a .reg file saved as UTF-16 LE
// holds them.
std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Writes each byte as two lower-case hex digits with commas between them, the form hex(1): data
// takes in the file; "/a" gives "2f,61".
std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        static const char kDigits[] = "0123456789abcdef";
        if (!text.empty()) {
            text += ',';
        }
        text += kDigits[static_cast<unsigned char>(byte) >> 4];
        text += kDigits[static_cast<unsigned char>(byte) & 0xF];
    }
    return text;
}

class RegistryFileTest : public testing::Test {
protected:
    std::optional<std::string> lookup(const std::string& content,
                                      std::string_view valueName = "InstallDir",
                                      std::string_view subKey = "SOFTWARE\\Vendor\\Product",
                                      RegistryRoot root = RegistryRoot::LocalMachine) {
        writeFile(file_, content);
        return readRegistryString(root, subKey, valueName);
    }

    TempDir dir_;
    // Declared after dir_ and before env_, because members are initialised in declaration order
    // and env_ needs this path.
    std::filesystem::path file_ = dir_ / "registry.reg";
    ScopedEnv env_{"KORVANE_REGISTRY_FILE", file_.string()};
};

TEST_F(RegistryFileTest, ContentTable) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> expected;
    };
    // Most cases put this quoted line after kKey. The header must be version 5.00 or REGEDIT4,
    // optionally after a UTF-8 byte-order mark, and key and value names match regardless of case.
    const std::string value = "\"InstallDir\"=\"/opt/Vendor\"\r\n";
    // A later assignment wins, and a key listed twice keeps the values of both listings. A [-key]
    // line deletes that key and the keys below it by whole path components, so deleting ...\Prod
    // leaves ...\Product alone. Only quoted text and hex(1): are read: in a 5.00 file the hex(1):
    // bytes are UTF-16 LE, in a REGEDIT4 file they are the text's own bytes. Trailing NULs are
    // dropped, an inner NUL is kept, and a trailing "\" continues the data on the next line.
    const Case cases[] = {
        {"REG_SZ", kHeader + kKey + value, "/opt/Vendor"},
        {"LF line ends",
         "Windows Registry Editor Version 5.00\n" + kKey + "\"InstallDir\"=\"/a\"\n", "/a"},
        {"REGEDIT4 header", "REGEDIT4\r\n\r\n" + kKey + value, "/opt/Vendor"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + kHeader + kKey + value, "/opt/Vendor"},
        {"names ignore case",
         kHeader + "[hkey_local_machine\\software\\VENDOR\\product]\r\n\"INSTALLDIR\"=\"/b\"\r\n",
         "/b"},
        {"escapes", kHeader + kKey + R"("InstallDir"="C:\\Program Files\\\"x\"")",
         R"(C:\Program Files\"x")"},
        {"blanks around =", kHeader + kKey + "\"InstallDir\" = \"/c\"  \r\n", "/c"},
        {"empty text", kHeader + kKey + "\"InstallDir\"=\"\"\r\n", ""},
        {"non-ASCII text", kHeader + kKey + "\"InstallDir\"=\"/opt/Vendør\"\r\n", "/opt/Vendør"},
        {"later definition wins", kHeader + kKey + value + "\"InstallDir\"=\"/later\"\r\n",
         "/later"},
        {"key given twice",
         kHeader + kKey + value + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n" + kKey +
             "\"Other\"=\"1\"\r\n",
         "/opt/Vendor"},
        {"value deleted", kHeader + kKey + value + "\"InstallDir\"=-\r\n", std::nullopt},
        {"key deleted", kHeader + kKey + value + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n",
         std::nullopt},
        {"sibling key deleted",
         kHeader + kKey + value + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Prod]\r\n",
         "/opt/Vendor"},
        {"comments and garbage lines",
         kHeader + "; a comment\r\nnot a line of the format\r\n" + kKey + "garbage=\"x\"\r\n" +
             value,
         "/opt/Vendor"},
        {"other key", kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n" + value, std::nullopt},
        {"other root", kHeader + "[HKEY_CURRENT_USER\\SOFTWARE\\Vendor\\Product]\r\n" + value,
         std::nullopt},
        {"before any key", kHeader + value + kKey, std::nullopt},
        {"REG_EXPAND_SZ", kHeader + kKey + "\"InstallDir\"=hex(2):2f,00,61,00,00,00\r\n",
         std::nullopt},
        {"REG_DWORD", kHeader + kKey + "\"InstallDir\"=dword:00000001\r\n", std::nullopt},
        {"REG_BINARY", kHeader + kKey + "\"InstallDir\"=hex:2f,61\r\n", std::nullopt},
        {"REG_SZ written as hex(1):", kHeader + kKey + "\"InstallDir\"=hex(1):2f,00,61,00\r\n",
         "/a"},
        {"hex(1): over continuation lines",
         kHeader + kKey + "\"InstallDir\"=hex(1):2f,00,\\\r\n  61,00,\\\r\n  62,00\r\n", "/ab"},
        {"REGEDIT4 hex(1): holds the text's bytes",
         "REGEDIT4\r\n" + kKey + "\"InstallDir\"=hex(1):2f,61\r\n", "/a"},
        {"hex(1): without its terminating NUL",
         kHeader + kKey + "\"InstallDir\"=hex(1):2f,00,61,00,00,00\r\n", "/a"},
        {"hex(1): of NULs only", kHeader + kKey + "\"InstallDir\"=hex(1):00,00,00,00\r\n", ""},
        {"hex(1): keeps a NUL inside the text",
         kHeader + kKey + "\"InstallDir\"=hex(1):2f,00,00,00,61,00,00,00\r\n",
         std::string("/\0a", 3)},
        {"REGEDIT4 hex(1): without its terminating NUL",
         "REGEDIT4\r\n" + kKey + "\"InstallDir\"=hex(1):2f,61,00,00\r\n", "/a"},
        {"continuation does not swallow the next value",
         kHeader + kKey + "\"Expand\"=hex(2):2f,00,\\\r\n  61,00,00,00\r\n" + value, "/opt/Vendor"},
        // Malformed input defines nothing and breaks nothing after it.
        {"no header", kKey + value, std::nullopt},
        {"wrong header", "Windows Registry Editor Version 4.00\r\n" + kKey + value, std::nullopt},
        {"empty file", "", std::nullopt},
        {"unterminated value", kHeader + kKey + "\"InstallDir\"=\"/opt\r\n", std::nullopt},
        {"unterminated name", kHeader + kKey + "\"InstallDir=\"/opt\"\r\n", std::nullopt},
        {"unknown escape", kHeader + kKey + "\"InstallDir\"=\"C:\\Vendor\"\r\n", std::nullopt},
        {"text after the value", kHeader + kKey + "\"InstallDir\"=\"/a\" x\r\n", std::nullopt},
        {"bad hex data", kHeader + kKey + "\"InstallDir\"=hex(1):2f,zz\r\n", std::nullopt},
        {"unknown data", kHeader + kKey + "\"InstallDir\"=qword:1\r\n", std::nullopt},
        {"malformed line keeps the earlier value",
         kHeader + kKey + value + "\"InstallDir\"=\"x\r\n", "/opt/Vendor"},
        {"section without ]",
         kHeader + kKey + value +
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\r\n\"InstallDir\"=\"/no\"\r\n",
         "/opt/Vendor"},
        {"broken section does not continue the previous key",
         kHeader + kKey + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\r\n" + value, std::nullopt},
        {"invalid UTF-8 in the value", kHeader + kKey + "\"InstallDir\"=\"/opt/\xC3\"\r\n",
         std::nullopt},
        {"binary bytes", std::string("\x00\x01\xFF\xFE\x00[\"\\", 9) + kKey + value, std::nullopt},
    };
    // A malformed line is skipped without undoing earlier values, and a section header without "]"
    // opens no key, so the values after it belong to none. An unknown escape, text after the
    // value, bad hex, an unknown type or invalid UTF-8 each make a line define nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(c.content), c.expected) << c.what;
    }
}

TEST_F(RegistryFileTest, DefaultValueRootKeyAndOtherRoots) {
    const std::string content = kHeader + kKey + "@=\"/default\"\r\n\"@\"=\"/named at\"\r\n" +
                                "[HKEY_LOCAL_MACHINE]\r\n\"Top\"=\"/top\"\r\n" +
                                "[HKEY_CURRENT_USER\\Software\\Vendor]\r\n\"Dir\"=\"/user\"\r\n" +
                                "[HKEY_CLASSES_ROOT\\Vendor.File]\r\n@=\"/class\"\r\n";
    // "@=" sets the unnamed default value, which is looked up with an empty name, while a quoted
    // "@" is an ordinary value named @; an empty subkey addresses the root key itself.
    EXPECT_EQ(lookup(content, ""), "/default");
    EXPECT_EQ(lookup(content, "@"), "/named at");
    EXPECT_EQ(lookup(content, "Top", ""), "/top");
    EXPECT_EQ(lookup(content, "Dir", "Software\\Vendor", RegistryRoot::CurrentUser), "/user");
    EXPECT_EQ(lookup(content, "", "Vendor.File", RegistryRoot::ClassesRoot), "/class");
    // The same subkey under the local machine root holds nothing, because the value was written
    // under the current user.
    EXPECT_EQ(lookup(content, "Dir", "Software\\Vendor"), std::nullopt);
}

TEST_F(RegistryFileTest, Utf16FileWithByteOrderMarkIsConverted) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\r\n"
        u"\"InstallDir\"=\"/opt/Vend\u00f8r/\U0001F600\"\r\n";
    // A file that starts with the UTF-16 LE byte-order mark is converted to UTF-8, including a
    // character outside the BMP; without the mark the lookup finds nothing.
    EXPECT_EQ(lookup("\xFF\xFE" + utf16le(text)), "/opt/Vendør/\U0001F600");
    EXPECT_EQ(lookup(utf16le(text)), std::nullopt) << "UTF-16 without its byte-order mark";
    const std::u16string lone =
        u"Windows Registry Editor Version 5.00\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\r\n"
        u"\"InstallDir\"=\"/a\xD800\"\r\n";
    // A lone high surrogate becomes U+FFFD instead of failing the lookup.
    EXPECT_EQ(lookup("\xFF\xFE" + utf16le(lone)), "/a\uFFFD");
}

// A value is read when its UTF-16 form with the terminating NUL fits 4096 bytes: 2047 code
// units. Characters outside the BMP take two units; other non-ASCII characters one.
TEST_F(RegistryFileTest, SizeLimitCountsUtf16BytesWithTheTerminatingNul) {
    const auto withValue = [](const std::string& text) {
        return kHeader + kKey + "\"InstallDir\"=\"" + text + "\"\r\n";
    };
    // 2047 units plus the two-byte NUL fill exactly 4096 bytes; one more unit makes the value
    // unreadable.
    EXPECT_EQ(lookup(withValue(std::string(2047, 'a'))), std::string(2047, 'a'));
    EXPECT_EQ(lookup(withValue(std::string(2048, 'a'))), std::nullopt);
    std::string accents;
    for (int i = 0; i < 2047; ++i) {
        accents += "é";
    }
    // Each "é" is one UTF-16 unit, so 2047 of them fit even though they take 4094 bytes of UTF-8.
    EXPECT_EQ(lookup(withValue(accents)), accents);
    std::string faces;
    for (int i = 0; i < 1023; ++i) {
        faces += "\U0001F600";
    }
    // 1023 faces take 2046 units, and "a" brings the count to 2047; a 1024th face would make 2048
    // and is refused.
    EXPECT_EQ(lookup(withValue(faces + "a")), faces + "a");
    EXPECT_EQ(lookup(withValue(faces + "\U0001F600")), std::nullopt);

    // hex(1): data is counted as the bytes it holds.
    const std::string exact = utf16le(std::u16string(2047, u'a')) + std::string(2, '\0');
    EXPECT_EQ(lookup(kHeader + kKey + "\"InstallDir\"=hex(1):" + hexBytes(exact) + "\r\n"),
              std::string(2047, 'a'));
    EXPECT_EQ(lookup(kHeader + kKey + "\"InstallDir\"=hex(1):" + hexBytes(exact + "a") + "\r\n"),
              std::nullopt);
}

TEST_F(RegistryFileTest, FileIsReadAtEveryLookup) {
    EXPECT_EQ(lookup(kHeader + kKey + "\"InstallDir\"=\"/one\"\r\n"), "/one");
    EXPECT_EQ(lookup(kHeader + kKey + "\"InstallDir\"=\"/two\"\r\n"), "/two");
    // With the file gone the same lookup finds nothing, so no earlier content is kept between
    // calls.
    std::filesystem::remove(file_);
    EXPECT_EQ(
        readRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\Product", "InstallDir"),
        std::nullopt);
}

TEST_F(RegistryFileTest, NothingIsFoundWithoutAReadableRegularFile) {
    const std::string content = kHeader + kKey + "\"InstallDir\"=\"/opt\"\r\n";
    writeFile(file_, content);
    const auto read = [] {
        return readRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\Product",
                                  "InstallDir");
    };
    ASSERT_EQ(read(), "/opt");
    {
        // With the variable unset, no file is read at all.
        ScopedEnv none("KORVANE_REGISTRY_FILE", std::nullopt);
        EXPECT_EQ(read(), std::nullopt);
    }
    {
        // A directory path finds nothing.
        ScopedEnv folder("KORVANE_REGISTRY_FILE", dir_.path().string());
        EXPECT_EQ(read(), std::nullopt);
    }
    {
        // A FIFO with no writer would block a reader forever.
        const auto fifo = dir_ / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ScopedEnv pipe("KORVANE_REGISTRY_FILE", fifo.string());
        // The lookup returns nothing instead of hanging on the FIFO.
        EXPECT_EQ(read(), std::nullopt);
    }
    {
        // A valid file beyond 16 MiB is not read at all.
        std::string huge = content;
        // 16 MiB is 16777216 bytes. The ';' padding makes the rest one comment line, so the
        // content stays valid and only the size decides: one byte over finds nothing, and exactly
        // 16 MiB is read.
        huge.resize(16u * 1024u * 1024u + 1, ';');
        writeFile(file_, huge);
        EXPECT_EQ(read(), std::nullopt);
        huge.resize(16u * 1024u * 1024u);
        writeFile(file_, huge);
        EXPECT_EQ(read(), "/opt");
    }
}

}  // namespace
}  // namespace Korvane::Platform
