/*
 * Reads a file's version resource through getFileVersion and reports separately whether the file
 * exists, so a caller can tell a missing target from one without a readable version.
 */
#include "updatemanager/src/scanner/FileVersionFinder.h"

#include <system_error>

#include "common/CLog.h"
#include "common/FileVersion.h"

namespace Korvane::UpdateManager {

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    // The non-throwing exists overload turns permission or I/O errors into false.
    return std::filesystem::exists(path, error) && !error;
}

FileVersionFinder::FileVersionFinder(std::filesystem::path path) : path_(std::move(path)) {}

bool FileVersionFinder::Find(std::string& version, bool& targetExists) const {
    targetExists = pathExists(path_);
    // The version is read only when the path exists; targetExists stays true even if
    // getFileVersion fails.
    const bool found = targetExists && getFileVersion(path_.string(), version);
    if (found) {
        KLOG(CLog::Debug, "update_manager",
             "FileVersion: Found version " << version << " for item " << path_.string());
    }
    return found;
}

}  // namespace Korvane::UpdateManager
