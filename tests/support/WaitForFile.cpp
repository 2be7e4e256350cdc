#include "tests/support/WaitForFile.h"

#include <chrono>
#include <thread>

#include "tests/support/FileBytes.h"

namespace Korvane::Test {

std::optional<std::string> waitForFile(const std::filesystem::path& path) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return readFileBytes(path);
}

}  // namespace Korvane::Test
