#pragma once

#include <chrono>
#include <functional>

namespace Korvane::Test {

// Polls until done() holds, pausing between polls; false after a deadline far beyond anything a
// test waits for, so that only a real hang fails, not a loaded machine.
bool eventually(const std::function<bool()>& done,
                std::chrono::microseconds pause = std::chrono::microseconds(200));

}  // namespace Korvane::Test
