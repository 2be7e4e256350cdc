/*
 * Runs ParseCommandWords over a table of updater command lines. Each case gives either the sku,
 * server, affinity and stored relaunch words the parse must yield, or nothing for a command line
 * it must refuse. Every case starts from a fresh RelaunchState, and parsing alone must never mark
 * a relaunch as requested.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Updater::CommandLineOptions;
using Korvane::Updater::ParseCommandWords;
using Korvane::Updater::RelaunchState;
using Words = std::vector<std::string>;

struct Expected {
    std::string sku;
    std::string server;
    std::string affinity;
    Words relaunch;
};

TEST(CommandLineTest, WordsTable) {
    struct Case {
        Words words;
        std::optional<Expected> expected;  // nothing: a bad command line
    };
    // The cases show the parsing rules. Only the exact lower-case "--product-sku" followed by a
    // non-empty word is required, and a repeat wins. An option's value is simply the next word,
    // even "--server" or "--". Unknown words are skipped. Every word after the first top-level
    // "--" is stored wrapped in double quotes: a lone leading or trailing quote is completed,
    // while inner quotes and backslashes are kept as they are. For example, {"--product-sku",
    // "--", "--"} takes "--" as the sku, and the second "--" starts an empty relaunch list.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"x", "y"}, std::nullopt},
        {{"--product-sku"}, std::nullopt},
        {{"--product-sku", ""}, std::nullopt},
        {{"--product-sku", "A", "--server"}, std::nullopt},
        {{"--product-sku", "A", "--affinity"}, std::nullopt},
        {{"--server", "http://s", "--affinity", "beta"}, std::nullopt},
        {{"--PRODUCT-SKU", "A"}, std::nullopt},
        {{"--product-sku=A"}, std::nullopt},
        {{"--", "--product-sku", "A"}, std::nullopt},
        {{"--product-sku", "A", "--server", "http://s", "--affinity", "beta"},
         Expected{"A", "http://s", "beta", {}}},
        {{"--product-sku", "A", "--product-sku", "B"}, Expected{"B", "", "", {}}},
        {{"--product-sku", "--server"}, Expected{"--server", "", "", {}}},
        {{"x", "--product-sku", "A", "y"}, Expected{"A", "", "", {}}},
        {{"--product-sku", "A", "--server", "", "--affinity", ""}, Expected{"A", "", "", {}}},
        {{"--product-sku", "--", "--"}, Expected{"--", "", "", {}}},
        {{"--product-sku", "A", "--", "--server", "B"},
         Expected{"A", "", "", {R"("--server")", R"("B")"}}},
        {{"--product-sku", "A", "--", R"("/opt/My App")", R"(end")", "", "two words", "--", R"("x)",
          R"(a"b)", R"(c:\dir\)"},
         Expected{"A",
                  "",
                  "",
                  {R"("/opt/My App")", R"("end")", R"("")", R"("two words")", R"("--")", R"("x")",
                   R"("a"b")", R"("c:\dir\")"}}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) {
            // Brackets make empty words and blanks visible in the failure trace.
            shown += "[" + word + "]";
        }
        SCOPED_TRACE(shown);
        RelaunchState relaunch;
        const std::optional<CommandLineOptions> options = ParseCommandWords(c.words, relaunch);
        ASSERT_EQ(options.has_value(), c.expected.has_value());
        if (options) {
            EXPECT_EQ(options->sku, c.expected->sku);
            EXPECT_EQ(options->server, c.expected->server);
            EXPECT_EQ(options->affinity, c.expected->affinity);
            EXPECT_EQ(relaunch.relaunchArguments, c.expected->relaunch);
            EXPECT_FALSE(relaunch.relaunchRequested);
        }
    }
}

}  // namespace
