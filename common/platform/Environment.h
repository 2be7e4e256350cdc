#pragma once

#include <optional>
#include <string>

namespace Korvane::Platform {

// The value of an environment variable; nullopt when it is missing or empty.
std::optional<std::string> environmentValue(const char* name);

}  // namespace Korvane::Platform
