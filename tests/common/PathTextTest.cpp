/*
 * Checks the path helpers against a table of inputs, and each case names its helper so that a
 * failure reports the call as name("input"). The cases fix that only '/' separates parts. A
 * backslash stays inside a file name and never ends a parent. A trailing run of slashes is dropped
 * before the parent is taken, and a root or a bare name has an empty parent. Only the last dot of
 * the last part starts an extension.
 */
#include "common/PathText.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane;

TEST(PathTextTest, HelpersTreatOnlySlashAsSeparator) {
    struct Case {
        // A plain function pointer, so all four helpers, which share the string-to-string shape,
        // fit in one table.
        std::string (*helper)(const std::string&);
        const char* name;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {trimTrailingSeparators, "trim", "/opt/app///", "/opt/app"},
        {trimTrailingSeparators, "trim", "///", ""},
        {trimTrailingSeparators, "trim", "", ""},
        {trimTrailingSeparators, "trim", "/opt/app\\", "/opt/app\\"},
        {trimTrailingSeparators, "trim", "/opt/app", "/opt/app"},

        {getParentDirectory, "parent", "/opt/app/bin/", "/opt/app"},
        {getParentDirectory, "parent", "/opt/app/bin//", "/opt/app"},
        {getParentDirectory, "parent", "/dir", ""},
        {getParentDirectory, "parent", "/", ""},
        {getParentDirectory, "parent", "updater.exe", ""},
        {getParentDirectory, "parent", "dir\\file", ""},

        {getFileName, "name", "/opt/app/updater.exe", "updater.exe"},
        {getFileName, "name", "dir\\sub\\file.exe", "dir\\sub\\file.exe"},
        {getFileName, "name", "updater", "updater"},
        {getFileName, "name", "/opt/app/", ""},

        {removeExtension, "extension", "/opt/app/updater.exe", "/opt/app/updater"},
        {removeExtension, "extension", "/opt/my.app/updater", "/opt/my.app/updater"},
        {removeExtension, "extension", "archive.tar.gz", "archive.tar"},
        {removeExtension, "extension", "updater", "updater"},
        {removeExtension, "extension", "/opt/my.app/", "/opt/my.app/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.helper(c.input), c.expected) << c.name << "(\"" << c.input << "\")";
    }
}

}  // namespace
