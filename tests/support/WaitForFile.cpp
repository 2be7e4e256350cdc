#include "tests/support/WaitForFile.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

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
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace Korvane::Test
