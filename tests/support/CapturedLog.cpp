#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include "common/CLog.h"

namespace Korvane::Test {

CapturedLog::CapturedLog(const std::string& settings) : env_("KORVANE_LOG", settings) {
    CLog::destroyInstance();
    testing::internal::CaptureStdout();
}

CapturedLog::~CapturedLog() {
    text();
    CLog::destroyInstance();
}

const std::string& CapturedLog::text() {
    if (capturing_) {
        capturing_ = false;
        text_ = testing::internal::GetCapturedStdout();
    }
    return text_;
}

}  // namespace Korvane::Test
