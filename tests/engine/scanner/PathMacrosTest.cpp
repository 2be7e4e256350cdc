#include "updatemanager/src/scanner/PathMacros.h"

#include <gtest/gtest.h>

#include "tests/engine/scanner/ScannerTestSupport.h"

namespace Korvane::UpdateManager {
namespace {

using Test::ScannerTests::IsolatedFolders;

TEST(PathMacrosTest, Table) {
    IsolatedFolders folders;
    const std::string root = folders.root();
    const std::string home = folders.home();
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"<pf86>/Vendor/app", root + "/opt/Vendor/app"},
        {"<pf64>/Vendor/app", root + "/opt/Vendor/app"},
        {"<data>/Vendor", root + "/var/lib/Vendor"},
        {"<user>/.vendor", home + "/.vendor"},
        {"<data><user>", root + "/var/lib" + home},
        {"<other>/x", "<other>/x"},
        {"<PF64>/x", "<PF64>/x"},
        {"<other><data>", "<other>" + root + "/var/lib"},
        // The token runs from the first "<" to the next ">", so this one is not a macro.
        {"<a<data>", "<a<data>"},
        {"<data>/a<b", root + "/var/lib/a<b"},
        {"x<data", "x<data"},
        {"no macros", "no macros"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandPathMacros(c.text), c.expected) << c.text;
    }
}

TEST(PathMacrosTest, InsertedFolderIsNotScannedAgain) {
    IsolatedFolders folders;
    const std::string home = (folders.dir() / "<data>").string();
    Korvane::Test::ScopedEnv homeEnv("HOME", home);
    EXPECT_EQ(ExpandPathMacros("<user>/x"), home + "/x");
}

// The 64-bit program files folder always exists here; the only way its lookup fails is a
// folder path of 260 bytes or more. The system drive has no length limit and cannot fail, so
// "no replacement when both fail" cannot happen on this system.
TEST(PathMacrosTest, Pf64FallsBackToTheSystemDriveWhenItsFolderCannotBeFound) {
    IsolatedFolders folders;
    const std::string longRoot = (folders.dir() / std::string(256, 'r')).string();
    Korvane::Test::ScopedEnv rootEnv("KORVANE_FOLDER_ROOT", longRoot);
    testing::internal::CaptureStdout();  // the folder lookup reports the long path there
    EXPECT_EQ(ExpandPathMacros("<pf64>/Vendor/app"), longRoot + "/Program Files/Vendor/app");
    EXPECT_EQ(ExpandPathMacros("<pf86>/app"), "<pf86>/app");
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace Korvane::UpdateManager
