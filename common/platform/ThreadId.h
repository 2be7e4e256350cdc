#pragma once

#include <cstdint>

namespace Korvane::Platform {

// The operating system's id of the calling thread (not std::thread::id).
std::uint64_t currentThreadId();

}  // namespace Korvane::Platform
