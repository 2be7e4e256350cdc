#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane::Platform {

// The user's XDG user directory named `name` ("DOWNLOAD" for XDG_DOWNLOAD_DIR, ...), read from
// user-dirs.dirs in $XDG_CONFIG_HOME (default: home/.config). A "$HOME/..." entry needs a home.
// nullopt when the file, the entry or a usable value is missing; the last usable entry wins.
std::optional<std::string> userDirectory(std::string_view name,
                                         const std::optional<std::string>& home);

}  // namespace Korvane::Platform
