/*
 * Tests SetupProgramWords, which turns a setup program path, the silent flag and a free-form
 * argument string into the word vector a launched process receives. The path is always the first
 * word, the silent switches follow when requested, and then come the caller's arguments split into
 * words.
 */
#include "updatemanager/src/install/SetupProgram.h"

#include <gtest/gtest.h>

namespace Korvane::UpdateManager {
namespace {

using Words = std::vector<std::string>;

TEST(SetupProgramTest, WordsAsAWindowsSetupProgramReceivesThem) {
    struct Case {
        const char* name;
        std::string path;
        bool silent;
        std::string arguments;
        Words words;
    };
    // Double quotes in the arguments group words and are then removed, while a backslash-escaped
    // quote stays as a literal quote character. Quotes wrapping the path, or a stray quote at its
    // end, are stripped.
    const Case cases[] = {
        {"a silent run", "/dl/setup.exe", true, "", {"/dl/setup.exe", "/VERYSILENT", "/NORESTART"}},
        {"a run with the user interface", "/dl/setup.exe", false, "", {"/dl/setup.exe"}},
        {"blanks in the path",
         "/dl/My Product/set up.exe",
         false,
         "",
         {"/dl/My Product/set up.exe"}},
        {"several switches in the arguments",
         "/dl/setup.exe",
         true,
         "/DIR=\"/opt/My Product\" /LOG",
         {"/dl/setup.exe", "/VERYSILENT", "/NORESTART", "/DIR=/opt/My Product", "/LOG"}},
        {"arguments without the silent switches",
         "/dl/setup.exe",
         false,
         "/LOG",
         {"/dl/setup.exe", "/LOG"}},
        {"an escaped quote in the arguments",
         "/dl/setup.exe",
         false,
         "/MSG=\\\"hi\\\"",
         {"/dl/setup.exe", "/MSG=\"hi\""}},
        {"a path already in quotes",
         "\"/dl/setup.exe\"",
         true,
         "",
         {"/dl/setup.exe", "/VERYSILENT", "/NORESTART"}},
        // A second closing quote would swallow the switches into the program name.
        {"a path ending with a quote",
         "/dl/setup.exe\"",
         true,
         "",
         {"/dl/setup.exe", "/VERYSILENT", "/NORESTART"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole word vector is compared, so any extra word, missing word or change in order
        // fails the case.
        EXPECT_EQ(SetupProgramWords(c.path, c.silent, c.arguments), c.words);
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
