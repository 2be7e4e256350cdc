#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/RelaunchState.h"

namespace Korvane::Updater {

struct CommandLineOptions {
    std::string sku;       // never empty
    std::string server;    // empty: the built-in default
    std::string affinity;  // empty: none
};

// Reads the options from the words and appends every word after "--", quoted, to the
// relaunch list. Nothing when the words are not a valid command line.
std::optional<CommandLineOptions> ParseCommandWords(const std::vector<std::string>& words,
                                                    RelaunchState& relaunch);

// The same for this process's own words and relaunch state. A bad command line prints the
// usage text and ends the process with exit code 1.
CommandLineOptions ParseCommandLine();

}  // namespace Korvane::Updater
