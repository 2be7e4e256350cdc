/*
 * Looks up one environment variable and copies its value, treating an empty value like a missing
 * one, so callers test a single nullopt case.
 */
#include "common/platform/Environment.h"

#include <stdlib.h>

namespace Korvane::Platform {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace Korvane::Platform
