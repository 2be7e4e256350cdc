/*
 * GetDyLibFullPath must print nothing to stderr and return the absolute path that /proc/self/exe
 * links to, that is, the running test binary.
 */
#include "common/DyLibPath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DyLibPathTest, NamesTheRunningExecutable) {
    testing::internal::CaptureStderr();
    const std::string path = Korvane::GetDyLibFullPath();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
