/*
 * Keeps the process's relaunch state and, at the end, starts the product again detached from this
 * process. The parser fills in the quoted words and shutdown records the two decisions.
 * RelaunchProduct runs after the message loop has ended: it reads that state and chooses how the
 * process exits.
 */
#include "app/Relaunch.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/CLog.h"
#include "common/platform/CommandLineWords.h"
#include "common/platform/StartDetached.h"

namespace Korvane::Updater {

namespace {

constexpr const char* kDisableAutoUpdate = "--disable-auto-update";
constexpr const char* kChannel = "update_manager";

bool hasRelaunchWords(const std::vector<std::string>& arguments) {
    // A list holding only the disable flag gave no program to start, because that flag alone is
    // what a failed update appends.
    return !arguments.empty() && !(arguments.size() == 1 && arguments[0] == kDisableAutoUpdate);
}

std::string programPathOf(std::string firstWord) {
    // Strips one quote at each end, undoing quoteRelaunchWord: "/opt/App" gives /opt/App.
    if (firstWord.starts_with('"')) {
        firstWord.erase(0, 1);
    }
    if (firstWord.ends_with('"')) {
        firstWord.pop_back();
    }
    return firstWord;
}

// The product reads its words as a Windows program would from the one joined command line.
std::vector<std::string> childArguments(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            commandLine += ' ';
        }
        commandLine += arguments[i];
    }
    // Joining and then splitting lets the Windows rules remove the added quotes: the words "My
    // App" and "x" form the line "My App" "x", which splits back into My App and x.
    return Platform::splitWindowsCommandLine(commandLine);
}

}  // namespace

RelaunchState& ProcessRelaunchState() {
    // A function-local static is built on first use, so its construction does not depend on the
    // order of other globals.
    static RelaunchState state;
    return state;
}

void RecordRelaunchDecision(RelaunchState& state, bool relaunchProduct, bool updateSucceeded) {
    state.relaunchRequested = relaunchProduct;
    if (!updateSucceeded) {
        state.relaunchArguments.push_back(kDisableAutoUpdate);
    }
}

void RecordRelaunchDecision(bool relaunchProduct, bool updateSucceeded) {
    RecordRelaunchDecision(ProcessRelaunchState(), relaunchProduct, updateSucceeded);
}

RelaunchOutcome StartRelaunch(const RelaunchState& state) {
    if (!state.relaunchRequested) {
        return RelaunchOutcome::NothingToStart;
    }
    const std::vector<std::string> arguments = state.relaunchArguments;
    if (!hasRelaunchWords(arguments)) {
        return RelaunchOutcome::NothingToStart;
    }
    const std::string programPath = programPathOf(arguments.front());
    if (!Platform::startDetached(programPath, childArguments(arguments))) {
        KLOG(CLog::Error, kChannel, "Could not start the product: " << programPath);
        return RelaunchOutcome::StartFailed;
    }
    KLOG(CLog::Info, kChannel, "Product started again: " << programPath);
    return RelaunchOutcome::Started;
}

void RelaunchProduct() {
    switch (StartRelaunch(ProcessRelaunchState())) {
        case RelaunchOutcome::NothingToStart:
            return;
        case RelaunchOutcome::Started:
            // The product runs on its own now: end at once, without any clean-up.
            std::cout.flush();
            std::fflush(stdout);
            // _Exit skips static destructors and atexit handlers, which is why the streams are
            // flushed by hand first.
            std::_Exit(0);
        case RelaunchOutcome::StartFailed:
            // Unlike _Exit, exit still runs the normal process clean-up.
            std::exit(1);
    }
}

}  // namespace Korvane::Updater
