#pragma once

#include <string>

#include "tests/support/ScopedEnv.h"

namespace Korvane::Test {

// Recreates the process-wide logger with console output on (KORVANE_LOG = settings) and
// captures standard output until text() is called. On destruction the capture ends and the
// logger is recreated from the restored environment. One capture at a time. gtest prints
// failures to standard output too, so take text() before checking anything.
class CapturedLog {
public:
    explicit CapturedLog(const std::string& settings = "debug");
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything written since construction; ends the capture (later calls return the same).
    const std::string& text();

private:
    ScopedEnv env_;
    bool capturing_ = true;
    std::string text_;
};

}  // namespace Korvane::Test
