/*
 * Builds the Resources singleton under controlled environment variables and checks both its fields
 * and the lines it logs. The fixture destroys Resources and CLog before and after each test. Its
 * environment members are set up before the constructor body runs, so each test's create() builds
 * both singletons anew and sees the KORVANE_LOG and KORVANE_FOLDER_ROOT values set at that moment.
 */
#include "common/Resources.h"

#include <gtest/gtest.h>

#include "common/CLog.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using Korvane::Resources;
using Korvane::Test::ScopedEnv;
using Korvane::Test::TempDir;

// A fresh Resources, built with the "description" channel written to standard output.
class ResourcesTest : public testing::Test {
protected:
    ResourcesTest() { reset(); }
    ~ResourcesTest() override { reset(); }

    static void reset() {
        Resources::destroyInstance();
        CLog::destroyInstance();
    }

    // Builds the instance and answers what it logged.
    static std::string create() {
        testing::internal::CaptureStdout();
        Resources::instance();
        return testing::internal::GetCapturedStdout();
    }

    static bool logged(const std::string& output, const std::string& level,
                       const std::string& message) {
        // The level is padded to six characters, as in "info  " and "error ", and the message must
        // end the line. A message with nothing after its colon therefore only matches a line where
        // the value is empty.
        return output.find("| description     | " + level + " | " + message + "\n") !=
               std::string::npos;
    }

    ScopedEnv log{"KORVANE_LOG", "description:debug"};
    TempDir root;
};

TEST_F(ResourcesTest, FindsProgramDataAndProductName) {
    ScopedEnv folderRoot("KORVANE_FOLDER_ROOT", root.path().string());
    const std::string output = create();
    const Resources& resources = *Resources::instance();
    // The program data folder is the variable's root with /var/lib appended.
    const std::string programData = root.path().string() + "/var/lib";

    EXPECT_EQ(resources.programDataPath, programData);
    EXPECT_EQ(resources.productName, "common_tests");
    EXPECT_EQ(resources.resourcesFolder, "");
    EXPECT_TRUE(logged(output, "info  ", "[CONF] ProgramData Path : " + programData)) << output;
    EXPECT_TRUE(logged(output, "notice",
                       "[CONF] GetDyLibFullPath filename:" +
                           std::filesystem::read_symlink("/proc/self/exe").string()))
        << output;
    EXPECT_TRUE(logged(output, "notice", "[CONF] productname:common_tests")) << output;
    // No lookup failed, so the output holds no "not found" text at all.
    EXPECT_EQ(output.find("not found"), std::string::npos) << output;

    testing::internal::CaptureStdout();
    EXPECT_EQ(resources.getResourcesFolder(), "");
    EXPECT_TRUE(logged(testing::internal::GetCapturedStdout(), "error ",
                       "Resources Folder not yet defined"));
}

TEST_F(ResourcesTest, MissingProgramDataIsLoggedAndLeftEmpty) {
    // A single path part of 300 characters is longer than a Linux file name may be, so the folder
    // cannot exist. The path is then left empty in both the info line and the error line, while
    // the product name is still found.
    ScopedEnv folderRoot("KORVANE_FOLDER_ROOT", "/" + std::string(300, 'r'));
    const std::string output = create();
    EXPECT_EQ(Resources::instance()->programDataPath, "");
    EXPECT_TRUE(logged(output, "info  ", "[CONF] ProgramData Path : ")) << output;
    EXPECT_TRUE(logged(output, "error ", "[CONF] ProgramData not found - Path : ")) << output;
    EXPECT_EQ(Resources::instance()->productName, "common_tests");
}

}  // namespace
