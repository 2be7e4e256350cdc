#pragma once

namespace Korvane {

// The well-known folders getKnownFolder can find. The values are fixed: callers pass them on.
enum class FolderKind : int {
    ProgramData = 0,
    ProgramFilesX86 = 1,
    ProgramFilesX64 = 2,
    Desktop = 3,
    Downloads = 4,
    Profile = 5,
    SystemDrive = 6,
    Documents = 7,
};

}  // namespace Korvane
