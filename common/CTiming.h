#pragma once

#include <cstdint>
#include <string>

namespace Korvane {

// Scoped timing probe: on destruction it logs on "timing" how long its scope lasted, when its
// level is 1, 2 or 3.
class CTiming {
public:
    CTiming(std::string label, int level, bool inMilliseconds);
    virtual ~CTiming();

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

    // Whole units since construction; records the stop time.
    virtual std::int64_t elapsed();
    virtual const char* unit() const;

private:
    std::string label_;
    int level_;
    bool inMilliseconds_;
    std::int64_t startTime_;
    std::int64_t stopTime_ = 0;
};

}  // namespace Korvane
