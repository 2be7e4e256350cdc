#pragma once

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The extension, dot included, of the file name a Content-Disposition value suggests
// ("attachment; filename=setup.msi" gives ".msi"). Tokens end at ";" or a blank and quotes
// around the name are dropped. Nothing when no "filename=" token is there or its name has no dot.
std::optional<std::string> dispositionExtension(const std::string& value);

}  // namespace Korvane::UpdateManager
