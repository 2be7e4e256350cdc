/*
 * Tests ParseVersion, which packs up to four dotted 16-bit numbers into one integer with the first
 * number in the top bits, and the byte-wise ordering of ProductKey. It also tests
 * ProductInfo::Finalize, which picks the first uninstaller file that exists and applies the
 * minimum-version rule, and the text and boolean property reads.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"
#include "updatemanager/src/scanner/ProductInfo.h"
#include "updatemanager/src/scanner/Version.h"

namespace Korvane::UpdateManager {
namespace {

// Mirrors the packing: 2.4.1 becomes 2<<48 | 4<<32 | 1<<16, so comparing two packed values
// numerically orders versions component by component.
constexpr std::uint64_t version(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                std::uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

TEST(ParseVersionTest, Table) {
    struct Case {
        const char* text;
        std::uint64_t expected;
    };
    // Input that cannot be parsed gives 0: fewer than two numbers, a leading or trailing dot, a
    // sign, a blank, a non-digit among the first four numbers, or a number above 65535. An empty
    // piece between dots is skipped, and anything after the fourth number is ignored.
    const Case cases[] = {
        {"2.4", version(2, 4, 0, 0)},
        {"2.4.0.0", version(2, 4, 0, 0)},
        {"2.4.1", version(2, 4, 1, 0)},
        {"2.4.1.0", version(2, 4, 1, 0)},
        {"2.4.0.9999", version(2, 4, 0, 9999)},
        {"65535.0.65535.1", version(65535, 0, 65535, 1)},
        {"1..2", version(1, 2, 0, 0)},
        {"2.4.1.2.x", version(2, 4, 1, 2)},
        {"0.0", 0},
        {"2.4.x", 0},
        {"2.70000", 0},
        {"2.-1", 0},
        {"2.+1", 0},
        {"2. 4", 0},
        {"1.2.", 0},
        {".1.2", 0},
        {"5", 0},
        {"", 0},
        {"not_installed", 0},
        {"unknown", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseVersion(c.text), c.expected) << '"' << c.text << '"';
    }
    // 2.4.1 puts its 1 into bits 16 to 31, which outweighs the 9999 held in the low bits, so it
    // compares greater.
    EXPECT_GT(ParseVersion("2.4.1"), ParseVersion("2.4.0.9999"));
    EXPECT_GT(ParseVersion("10.0"), ParseVersion("9.9"));
}

// Keys compare by id first and then by type, byte by byte, so "Z" sorts before "a" and "12" before
// "123" whatever their types.
TEST(ProductKeyTest, OrderIsByIdThenTypeAsBytes) {
    const ProductKey soft("1234", "soft");
    const ProductKey firmware("1234", "firmware");
    EXPECT_NE(soft, firmware);
    EXPECT_LT(firmware, soft);
    EXPECT_LT(ProductKey("12", "soft"), ProductKey("123", "a"));
    EXPECT_LT(ProductKey("Z", "soft"), ProductKey("a", "soft"));
    EXPECT_EQ(ProductKey("1234", "soft"), soft);
    EXPECT_EQ(ProductKey().type, "soft");
}

class FinalizeTest : public testing::Test {
protected:
    ProductInfo info(const std::string& localVersion, const std::string& minVersion) {
        ProductInfo result({"sku", "soft"}, "Name", localVersion, "");
        // The file at index 0 never exists, so the first existing uninstaller sits at index 1.
        result.uninstallers = {(dir / "missing").string(), (dir / "first").string(),
                               (dir / "second").string()};
        result.uninstallerMinVersion = minVersion;
        return result;
    }
    void SetUp() override {
        std::ofstream(dir / "first") << "x";
        std::ofstream(dir / "second") << "x";
    }
    Korvane::Test::TempDir dir;
};

TEST_F(FinalizeTest, MinimumVersionTable) {
    struct Case {
        const char* local;
        const char* minimum;
        bool found;
        std::int32_t index;
    };
    // An empty minimum skips the version check. With a minimum, values that parse to 0, such as
    // "not_installed", fail it, and a failed check clears the flag and sets the index to 0.
    const Case cases[] = {
        {"1.0", "", true, 1},
        {"not_installed", "", true, 1},
        {"not_installed", "2.0", false, 0},
        {"unknown", "2.0", false, 0},
        {"1.9.9", "2.0", false, 0},
        {"2.0", "2.0", true, 1},
        {"2.1", "2.0", true, 1},
    };
    for (const auto& c : cases) {
        ProductInfo product = info(c.local, c.minimum);
        // A stale index, which Finalize overwrites in every case.
        product.uninstallerIndex = 7;
        product.Finalize();
        EXPECT_EQ(product.uninstallerFound, c.found) << c.local << " / " << c.minimum;
        EXPECT_EQ(product.uninstallerIndex, c.index) << c.local << " / " << c.minimum;
    }
}

TEST_F(FinalizeTest, FollowsTheFileSystem) {
    ProductInfo product = info("2.0", "");
    product.uninstallers.pop_back();
    product.Finalize();
    EXPECT_TRUE(product.uninstallerFound);
    std::filesystem::remove(dir / "first");
    // Finalize checks the files again at each call: with "second" dropped and "first" now removed,
    // nothing remains, and the index resets to 0. With no uninstallers at all, a stale true flag
    // is cleared.
    product.Finalize();
    EXPECT_FALSE(product.uninstallerFound);
    EXPECT_EQ(product.uninstallerIndex, 0);

    ProductInfo none({"sku", "soft"}, "", "1.0", "");
    none.uninstallerFound = true;
    none.Finalize();
    EXPECT_FALSE(none.uninstallerFound);
}

TEST(ProductInfoTest, PropertiesReadAsTextAndBooleans) {
    ProductInfo product({"sku", "soft"}, "Name", "1.0", "");
    EXPECT_TRUE(product.getResources);
    EXPECT_FALSE(product.macArmPatchNeeded);
    struct Case {
        const char* text;
        bool value;
    };
    // Only "true" or "1", optionally followed by whitespace, reads as true; other case, leading
    // blanks, other words and "10" read false, while GetProperty returns the text unchanged.
    const Case cases[] = {{"true", true}, {"1", true},    {"true \t", true}, {"false", false},
                          {"0", false},   {"yes", false}, {" true", false},  {"TRUE", false},
                          {"10", false},  {"", false}};
    for (const auto& c : cases) {
        product.properties.put("flag", c.text);
        EXPECT_EQ(product.GetBoolProperty("flag"), c.value) << '"' << c.text << '"';
        EXPECT_EQ(product.GetProperty("flag"), c.text);
    }
    product.properties.put("nested.inner", "true");
    // A node that only has children has empty text of its own, so it reads false.
    EXPECT_FALSE(product.GetBoolProperty("nested"));
    EXPECT_TRUE(product.GetBoolProperty("nested.inner"));
    EXPECT_EQ(product.GetProperty("absent"), "");
    EXPECT_FALSE(product.GetBoolProperty("absent"));

    // Two children share the name "twice"; the lookup answers the first one.
    product.properties.add("twice", "first");
    product.properties.add("twice", "second");
    EXPECT_EQ(product.GetProperty("twice"), "first");
}

}  // namespace
}  // namespace Korvane::UpdateManager
