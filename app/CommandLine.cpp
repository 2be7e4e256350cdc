/*
 * Turns the updater's command-line words into options with a small state machine. An option word
 * switches to a state that takes the next word as its value, and "--" switches for good to
 * collecting relaunch words, which are stored quoted in the shared relaunch state.
 * ParseCommandLine feeds it this process's own words and ends the process with the usage text when
 * the parse yields nothing.
 */
#include "app/CommandLine.h"

#include <cstdlib>
#include <iostream>

#include "common/platform/CommandLineWords.h"

namespace Korvane::Updater {

namespace {

enum class ParseState { ExpectOption, ExpectSku, ExpectServer, ExpectAffinity, RelaunchWords };

// The relaunch words are joined into one command line later, so each keeps its boundaries
// with a pair of quotes. Nothing inside is escaped.
std::string quoteRelaunchWord(const std::string& word) {
    std::string quoted;
    // A quote is added only on a side that lacks one: my arg becomes "my arg", and a word that is
    // already quoted stays as it is.
    if (!word.starts_with('"')) {
        quoted += '"';
    }
    quoted += word;
    if (!word.ends_with('"')) {
        quoted += '"';
    }
    return quoted;
}

}  // namespace

std::optional<CommandLineOptions> ParseCommandWords(const std::vector<std::string>& words,
                                                    RelaunchState& relaunch) {
    CommandLineOptions options;
    ParseState state = ParseState::ExpectOption;
    // Unknown words before "--" are skipped without error, and a repeated option keeps its last
    // value.
    for (const std::string& word : words) {
        switch (state) {
            case ParseState::ExpectOption:
                if (word == "--product-sku") {
                    state = ParseState::ExpectSku;
                } else if (word == "--server") {
                    state = ParseState::ExpectServer;
                } else if (word == "--affinity") {
                    state = ParseState::ExpectAffinity;
                } else if (word == "--") {
                    state = ParseState::RelaunchWords;
                }
                break;
            case ParseState::ExpectSku:
                options.sku = word;
                state = ParseState::ExpectOption;
                break;
            case ParseState::ExpectServer:
                options.server = word;
                state = ParseState::ExpectOption;
                break;
            case ParseState::ExpectAffinity:
                options.affinity = word;
                state = ParseState::ExpectOption;
                break;
            // After "--" every word goes to the relaunch list, including option names such as
            // --server.
            case ParseState::RelaunchWords:
                relaunch.relaunchArguments.push_back(quoteRelaunchWord(word));
                break;
        }
    }
    // An option given as the last word, such as a trailing "--server", leaves the state waiting
    // for its value and fails the parse. A missing --product-sku fails it too. Relaunch words
    // appended before the failure stay in the relaunch state.
    const bool valueMissing = state == ParseState::ExpectSku || state == ParseState::ExpectServer ||
                              state == ParseState::ExpectAffinity;
    if (valueMissing || options.sku.empty()) {
        return std::nullopt;
    }
    return options;
}

CommandLineOptions ParseCommandLine() {
    std::optional<CommandLineOptions> options =
        ParseCommandWords(Platform::readOwnCommandLine(), ProcessRelaunchState());
    if (!options) {
        std::cout << "Usage: updater --product-sku SKU [--server URL] [--affinity AFFINITY] "
                     "[-- RELAUNCH_ARG [RELAUNCH_ARG ...]]"
                  << std::endl
                  << "Example: updater --product-sku myproduct --affinity staging -- "
                     "\"/Application/Korvane/My Product.app\" myarg1 myarg2"
                  << std::endl;
        std::exit(1);
    }
    return *options;
}

}  // namespace Korvane::Updater
