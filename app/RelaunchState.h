#pragma once

#include <string>
#include <vector>

namespace Korvane::Updater {

// What the product is started again with at the end of the process, and whether it is.
struct RelaunchState {
    std::vector<std::string> relaunchArguments;  // quoted words, maybe one unquoted flag last
    bool relaunchRequested = false;
};

// The state of this process, written by the command-line parser and at shut-down, read by
// the relaunch step. Main thread only.
RelaunchState& ProcessRelaunchState();

}  // namespace Korvane::Updater
