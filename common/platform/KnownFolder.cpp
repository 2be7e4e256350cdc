/*
 * Maps each well-known folder kind to a path on this system. Machine-wide kinds are fixed paths,
 * prefixed by KORVANE_FOLDER_ROOT when it is set. User kinds come from userDirectory first and
 * otherwise from home plus a fixed folder name. Profile is the home folder itself.
 */
#include "common/platform/KnownFolder.h"

#include "common/platform/Environment.h"
#include "common/platform/HomeDirectory.h"
#include "common/platform/UserDirectory.h"

namespace Korvane::Platform {

namespace {

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// `path` is absolute; "/" stands for the system drive and keeps its separator.
std::string machineFolder(const std::string& path) {
    // For example, a root of "/tmp/t/" and the path "/var/lib" give "/tmp/t/var/lib", while "/"
    // gives "/tmp/t/".
    if (auto root = environmentValue("KORVANE_FOLDER_ROOT")) {
        return withoutTrailingSlashes(*root) + path;
    }
    return path;
}

std::optional<std::string> userFolder(std::string_view xdgName, const char* fallbackName) {
    // The home folder is looked up before userDirectory, which receives it, and is reused for the
    // fallback.
    const std::optional<std::string> home = homeDirectory();
    if (auto directory = userDirectory(xdgName, home)) {
        return directory;
    }
    if (!home) {
        return std::nullopt;
    }
    // Trailing slashes are trimmed to avoid a doubled separator. For example, "/home/u/" and
    // "Downloads" give "/home/u/Downloads".
    return withoutTrailingSlashes(*home) + "/" + fallbackName;
}

}  // namespace

std::optional<std::string> knownFolder(FolderKind kind) {
    switch (kind) {
        case FolderKind::ProgramData:
            return machineFolder("/var/lib");
        case FolderKind::ProgramFilesX86:
        // Both program-files kinds map to the same folder.
        case FolderKind::ProgramFilesX64:
            return machineFolder("/opt");
        case FolderKind::SystemDrive:
            return machineFolder("/");
        case FolderKind::Desktop:
            return userFolder("DESKTOP", "Desktop");
        case FolderKind::Downloads:
            return userFolder("DOWNLOAD", "Downloads");
        case FolderKind::Documents:
            return userFolder("DOCUMENTS", "Documents");
        case FolderKind::Profile:
            return homeDirectory();
    }
    // Only reached for values outside the enum.
    return std::nullopt;
}

}  // namespace Korvane::Platform
