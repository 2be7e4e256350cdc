#pragma once

namespace Korvane::UpdateManager {

// Where a download job stands. The numbers are compared by the orchestration.
enum class DownloadState : int {
    Idle = 0,         // no transfer has started since the last Download
    Running = 1,      // a transfer or a verification is under way, or the next file is about to
    Interrupted = 2,  // the transfer broke off; the partial file is kept for a later resume
    Stopped = 3,      // the job noticed a stop request and ended
    Completed = 4,    // every file was transferred and passed verification
    Failed = 5,       // transfer or verification failed in a way resuming will not cure
};

}  // namespace Korvane::UpdateManager
