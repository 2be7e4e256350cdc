#include "tests/support/Eventually.h"

#include <thread>

namespace Korvane::Test {

bool eventually(const std::function<bool()>& done, std::chrono::microseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace Korvane::Test
