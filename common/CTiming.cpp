/*
 * Measures how long a scope lasts. The constructor reads the system ticks and elapsed() reads them
 * again, turning the 100-nanosecond difference into whole milliseconds or microseconds. The
 * destructor calls elapsed() once more and logs the count with unit().
 */
#include "common/CTiming.h"

#include "common/CLog.h"
#include "common/SystemTicks.h"

namespace Korvane {

CTiming::CTiming(std::string label, int level, bool inMilliseconds)
    : label_(std::move(label)),
      level_(level),
      inMilliseconds_(inMilliseconds),
      startTime_(systemTicks()) {}

CTiming::~CTiming() {
    const std::int64_t count = elapsed();
    // Other levels are still measured but never logged.
    if (level_ >= CLog::Info && level_ <= CLog::Warning) {
        KLOG(level_, "timing", label_ << " : " << count << " " << unit());
    }
}

std::int64_t CTiming::elapsed() {
    stopTime_ = systemTicks();
    // There are 10,000 ticks in a millisecond and 10 in a microsecond, and integer division
    // truncates. For example, 25,999 ticks give 2 ms, or 2599 micros.
    return (stopTime_ - startTime_) / (inMilliseconds_ ? 10000 : 10);
}

const char* CTiming::unit() const {
    return inMilliseconds_ ? "ms" : "micros";
}

}  // namespace Korvane
