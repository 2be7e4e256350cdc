#pragma once

namespace Korvane::UpdateManager {

// Outcome of one body transfer of a WebRequest.
enum class TransferStatus {
    None,              // no outcome yet
    Complete,          // the body was read to its end, or all announced bytes were read
    Failed,            // the response was refused, or the body failed where resuming makes no sense
    Interrupted,       // the body stopped before all announced bytes had arrived
    ConnectionFailed,  // no usable response: connecting, sending or receiving the head failed
};

}  // namespace Korvane::UpdateManager
