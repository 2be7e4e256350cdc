#pragma once

#include <optional>
#include <string>

#include "common/FolderKind.h"

namespace Korvane::Platform {

// Where a well-known folder lives on this system; nullopt when it cannot be found.
// The machine-wide folders move under $KORVANE_FOLDER_ROOT when that is set, so that tests
// never look at the real ones.
std::optional<std::string> knownFolder(FolderKind kind);

}  // namespace Korvane::Platform
