/*
 * Starts a real program through the relaunch path and checks what it receives. The fixture writes
 * a shell script into a folder whose name contains a space. The script writes each argument it
 * gets into a file, and receivedArguments reads that file back. The order of calls mirrors the
 * updater's: ParseCommandWords stores the words after "--", RecordRelaunchDecision adds the
 * decision and may append "--disable-auto-update", and StartRelaunch then starts the first stored
 * word with the rest as arguments, or reports NothingToStart.
 */
#include "app/Relaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/CommandLine.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitForFile.h"

namespace {

using Korvane::Test::ScopedEnv;
using Korvane::Test::TempDir;
using Korvane::Test::waitForFile;
using Korvane::Updater::ParseCommandWords;
using Korvane::Updater::RecordRelaunchDecision;
using Korvane::Updater::RelaunchOutcome;
using Korvane::Updater::RelaunchState;
using Korvane::Updater::StartRelaunch;
using Words = std::vector<std::string>;

// A stand-in product in a folder whose name has a space: it writes each argument it receives
// on a line of its own into a file beside it.
class RelaunchTest : public testing::Test {
protected:
    // HOME is pointed at a fresh folder inside the temporary directory for the life of each test.
    RelaunchTest() : home_("HOME", (dir_ / "home").string()) {
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "My Product");
        // The script writes to a ".tmp" file and then renames it, so the arguments file only
        // appears once it is complete and waitForFile never reads half of it.
        std::ofstream(product_) << "#!/bin/sh\n"
                                << "for word in \"$@\"; do printf '%s\\n' \"$word\"; done > '"
                                << arguments_.string() << ".tmp'\n"
                                << "mv '" << arguments_.string() << ".tmp' '" << arguments_.string()
                                << "'\n";
        // Execute permission lets the script be started directly by its path.
        std::filesystem::permissions(product_, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }

    // What the product was started with, once it has written it.
    std::optional<Words> receivedArguments() {
        // No file in time means the program was never started, reported as nullopt.
        const std::optional<std::string> text = waitForFile(arguments_);
        if (!text) {
            return std::nullopt;
        }
        Words words;
        std::istringstream stream(*text);
        for (std::string line; std::getline(stream, line);) {
            words.push_back(line);
        }
        return words;
    }

    // Declared first because members are initialised in declaration order: home_, product_ and
    // arguments_ are all built from dir_.
    TempDir dir_;
    ScopedEnv home_;
    const std::filesystem::path product_ = dir_ / "My Product" / "product.sh";
    const std::filesystem::path arguments_ = dir_ / "arguments.txt";
};

// The stored words are the quoted script path followed by the quoted words. The script receives
// them with the quotes removed, so "\"q\"" arrives as q and the empty word survives as an empty
// argument.
TEST_F(RelaunchTest, SuccessKeepsExactlyItsWords) {
    RelaunchState state;
    ASSERT_TRUE(ParseCommandWords(
        {"--product-sku", "A", "--", product_.string(), "x y", "", "\"q\""}, state));
    RecordRelaunchDecision(state, true, true);

    EXPECT_EQ(StartRelaunch(state), RelaunchOutcome::Started);
    EXPECT_EQ(receivedArguments(), (Words{"x y", "", "q"}));
}

// A failed update appends "--disable-auto-update" to the stored words, and relaunchRequested
// follows relaunchProduct. StartRelaunch still starts nothing here, either because no relaunch was
// asked for or because no words followed "--". The third case shows the second reason: it stores
// only the flag and still gives NothingToStart.
TEST_F(RelaunchTest, NothingIsStartedUnlessAskedForWithWords) {
    struct Case {
        Words words;
        bool relaunchProduct;
        bool updateSucceeded;
        Words stored;
    };
    const Case cases[] = {
        {{product_.string()},
         false,
         false,
         {"\"" + product_.string() + "\"", "--disable-auto-update"}},
        {{product_.string()}, false, true, {"\"" + product_.string() + "\""}},
        {{}, true, false, {"--disable-auto-update"}},
        {{}, true, true, {}},
    };
    for (const Case& c : cases) {
        // The trace shows the word count and the two flags as digits, for example "101".
        SCOPED_TRACE(testing::Message()
                     << c.words.size() << c.relaunchProduct << c.updateSucceeded);
        RelaunchState state;
        Words words = {"--product-sku", "A", "--"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        ASSERT_TRUE(ParseCommandWords(words, state));
        RecordRelaunchDecision(state, c.relaunchProduct, c.updateSucceeded);

        EXPECT_EQ(state.relaunchArguments, c.stored);
        EXPECT_EQ(state.relaunchRequested, c.relaunchProduct);
        EXPECT_EQ(StartRelaunch(state), RelaunchOutcome::NothingToStart);
    }
}

}  // namespace
