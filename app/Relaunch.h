#pragma once

#include "app/RelaunchState.h"

namespace Korvane::Updater {

enum class RelaunchOutcome { NothingToStart, Started, StartFailed };

// Stores the window's two decisions; an update that did not succeed turns the product's
// automatic update off for its next run.
void RecordRelaunchDecision(RelaunchState& state, bool relaunchProduct, bool updateSucceeded);
void RecordRelaunchDecision(bool relaunchProduct, bool updateSucceeded);

// Starts the product with its relaunch words when a relaunch was asked for and the command
// line gave words; the process itself goes on.
RelaunchOutcome StartRelaunch(const RelaunchState& state);

// The last step of the process: after a start it ends with exit code 0 at once, after a
// failed start with 1; returns only when nothing is to be started.
void RelaunchProduct();

}  // namespace Korvane::Updater
