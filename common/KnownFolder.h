#pragma once

#include <string>

#include "common/FolderKind.h"

namespace Korvane {

// The path of a well-known folder. On false (an unknown kind, a folder that cannot be found,
// or a path of 260 bytes or more) out is left unchanged. Looked up afresh on every call.
bool getKnownFolder(FolderKind kind, std::string& out);

}  // namespace Korvane
