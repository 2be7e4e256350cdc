/*
 * Checks splitWindowsCommandLine against the runtime's rules. In the program name, quotes only
 * group and backslashes are literal. After it, blanks and tabs separate words. 2n backslashes
 * before a quote give n backslashes and the quote toggles quoting; 2n+1 give n and a literal
 * quote. Backslashes not before a quote stay literal, a doubled quote inside quotes is a literal
 * quote, and an unterminated quote runs to the end.
 */
#include "common/platform/CommandLineWords.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::splitWindowsCommandLine;
using Words = std::vector<std::string>;

TEST(CommandLineWordsTest, SplitsLikeTheWindowsRuntime) {
    struct Case {
        const char* text;
        Words words;
    };
    // Example: in a\\"b c" the two backslashes give one, the quote opens, the blank is kept, and
    // the final quote closes, giving a\b c.
    const Case cases[] = {
        {R"(prog)", {"prog"}},
        {R"("")", {""}},
        {R"("" a)", {"", "a"}},
        // The program name: quotes only group, backslashes never escape.
        {R"("C:\Program Files\p.exe" a)", {R"(C:\Program Files\p.exe)", "a"}},
        {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {R"("unterminated name)", {"unterminated name"}},
        // Blanks between words.
        {"p  a\tb \t", {"p", "a", "b"}},
        {R"(p "a b")", {"p", "a b"}},
        {R"(p "a"b"c d")", {"p", "abc d"}},
        // Backslashes.
        {R"(p a\\b c\)", {"p", R"(a\\b)", R"(c\)"}},
        {R"(p a\"b)", {"p", R"(a"b)"}},
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p a\\"b c")", {"p", R"(a\b c)"}},
        {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {R"(p \")", {"p", R"(")"}},
        // Doubled quotes inside quotes are a literal quote and quoting goes on.
        {R"(p "a""b")", {"p", R"(a"b)"}},
        {R"(p "x"" y")", {"p", R"(x" y)"}},
        {R"(p a""b)", {"p", "ab"}},
        // Empty and unterminated quoted words.
        {R"(p "")", {"p", ""}},
        {R"(p "" x)", {"p", "", "x"}},
        {R"(p "a b)", {"p", "a b"}},
        {R"("/opt/My Product/run" "two words" "" --disable-auto-update)",
         {"/opt/My Product/run", "two words", "", "--disable-auto-update"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitWindowsCommandLine(c.text), c.words) << c.text;
    }
}

}  // namespace
