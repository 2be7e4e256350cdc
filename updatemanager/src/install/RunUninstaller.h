#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Runs a product's uninstaller and waits for it, on the install thread. True when it started
// and exited with code 0.
bool RunUninstaller(const std::string& path, bool silent);

}  // namespace Korvane::UpdateManager
