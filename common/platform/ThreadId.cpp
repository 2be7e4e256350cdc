/*
 * Widens the id from gettid to 64 bits.
 */
#include "common/platform/ThreadId.h"

#include <unistd.h>

namespace Korvane::Platform {

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(::gettid()); }

}  // namespace Korvane::Platform
