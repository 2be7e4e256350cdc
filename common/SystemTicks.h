#pragma once

#include <chrono>
#include <cstdint>

namespace Korvane {

// System-clock time in 100-nanosecond ticks, the unit of log and timing stamps.
inline std::int64_t systemTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace Korvane
