#pragma once

#include <optional>
#include <string>

namespace Korvane::Platform {

// The user's home folder: $HOME, else the password database's entry for the current user.
std::optional<std::string> homeDirectory();

}  // namespace Korvane::Platform
