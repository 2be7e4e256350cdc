#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/CLog.h"
#include "common/Resources.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test {

// Fresh logger and Resources with the channel "description" written to standard output, the
// machine-wide folders moved into a temporary folder; `capture` answers what a call logged.
class DescriptionLogTest : public testing::Test {
protected:
    DescriptionLogTest() { reset(); }
    ~DescriptionLogTest() override { reset(); }

    template <typename Call>
    static std::string capture(Call&& call) {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    static std::string errorLine(const std::string& message) {
        return "| description     | error  | " + message + "\n";
    }

private:
    static void reset() {
        Korvane::Resources::destroyInstance();
        CLog::destroyInstance();
    }

    TempDir folderRoot_;
    ScopedEnv root_{"KORVANE_FOLDER_ROOT", folderRoot_.path().string()};
    ScopedEnv log_{"KORVANE_LOG", "description:debug"};
};

}  // namespace Korvane::Test
