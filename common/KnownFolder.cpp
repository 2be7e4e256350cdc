/*
 * Checks the folder kind and asks the platform layer for that folder's path. It then refuses empty
 * paths and overlong ones before handing the result to the caller.
 */
#include "common/KnownFolder.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/platform/KnownFolder.h"

namespace Korvane {

namespace {

// Callers count on folder paths below the classic 260-byte path limit.
constexpr std::size_t kMaxFolderPathBytes = 260;

// The value is checked against the range of the enum because any int can be cast into FolderKind.
bool isKnownKind(FolderKind kind) {
    const int value = static_cast<int>(kind);
    return value >= static_cast<int>(FolderKind::ProgramData) &&
           value <= static_cast<int>(FolderKind::Documents);
}

}  // namespace

bool getKnownFolder(FolderKind kind, std::string& out) {
    if (!isKnownKind(kind)) {
        return false;
    }
    std::optional<std::string> path = Platform::knownFolder(kind);
    // An empty path counts as not found, so out is never set to the empty text.
    if (!path || path->empty()) {
        return false;
    }
    // SystemDrive is exempt from the length limit. Longer paths are refused with ENAMETOOLONG as
    // the printed error number.
    if (kind != FolderKind::SystemDrive && path->size() >= kMaxFolderPathBytes) {
        std::printf("GetLastError after WideCharToMultiByte returned %lu\n",
                    static_cast<unsigned long>(ENAMETOOLONG));
        std::fflush(stdout);
        return false;
    }
    out = std::move(*path);
    return true;
}

}  // namespace Korvane
