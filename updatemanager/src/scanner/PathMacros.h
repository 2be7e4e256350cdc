#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Replaces the folder macros "<pf86>", "<pf64>", "<data>" and "<user>" with the known folders
// (no trailing separator, except where the system drive "/" stands in). Any other "<...>"
// token, a macro whose folder cannot be found, and a "<" without a later ">" are left as they
// are. Inserted folders are not scanned again.
std::string ExpandPathMacros(const std::string& text);

}  // namespace Korvane::UpdateManager
