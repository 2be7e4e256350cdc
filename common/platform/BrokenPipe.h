#pragma once

namespace Korvane::Platform {

// A peer that closes a connection while we write must end that request, not the process:
// the network libraries write to sockets without MSG_NOSIGNAL.
void ignoreBrokenPipeSignal();

}  // namespace Korvane::Platform
