/*
 * Finds a version from a file whose folder is stored as a registry text value. The constructor
 * splits the location into key path and value name once; Find resolves the root from the key
 * path's prefix, reads the value, trims it at its first NUL, joins folder, middle folder and
 * relative path with "/", and reads that file's version resource when it exists.
 */
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

#include <boost/algorithm/string/predicate.hpp>
#include <optional>
#include <utility>

#include "common/CLog.h"
#include "common/FileVersion.h"
#include "common/platform/RegistryFile.h"
#include "updatemanager/src/scanner/FileVersionFinder.h"

namespace Korvane::UpdateManager {

namespace {

using Platform::RegistryRoot;

// The value is converted into a buffer of this many bytes, its terminating NUL included; a
// longer text is treated like a failed read.
constexpr std::size_t kConvertedValueBytes = 2048;

std::optional<RegistryRoot> rootOf(const std::string& keyPath) {
    static const std::pair<const char*, RegistryRoot> kRoots[] = {
        {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
        {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    };
    for (const auto& [name, root] : kRoots) {
        // Matching is a case-insensitive prefix test, so "hkey_local_machine\Software" resolves to
        // the local machine root.
        if (boost::algorithm::istarts_with(keyPath, name)) {
            return root;
        }
    }
    return std::nullopt;
}

std::optional<std::string> readFolderValue(RegistryRoot root, const std::string& subKey,
                                           const std::string& valueName) {
    // One lookup serves both registry views: in a 64-bit process they are the same.
    std::optional<std::string> value = Platform::readRegistryString(root, subKey, valueName);
    if (!value) {
        return std::nullopt;
    }
    // Everything from the first NUL on is dropped, so an embedded or terminating NUL never reaches
    // the path.
    value->resize(value->find('\0') == std::string::npos ? value->size() : value->find('\0'));
    // Counting the NUL, at most 2047 bytes fit; a 2048-byte text would need 2049 and is refused.
    if (value->size() + 1 > kConvertedValueBytes) {
        return std::nullopt;
    }
    return value;
}

std::string joinPath(const std::string& folder, const std::string& middle,
                     const std::string& relative) {
    std::string path;
    // Empty parts are skipped so no doubled separators appear; e.g. folder "D:\App", middle "" and
    // relative "bin/app.exe" give "D:\App/bin/app.exe".
    for (const std::string* part : {&folder, &middle, &relative}) {
        if (part->empty()) {
            continue;
        }
        if (!path.empty()) {
            path += '/';
        }
        path += *part;
    }
    return path;
}

}  // namespace

RegKeyVersionFinder::RegKeyVersionFinder(const std::string& location, std::string relativePath,
                                         std::string middleFolder)
    : relativePath_(std::move(relativePath)), middleFolder_(std::move(middleFolder)) {
    // The last separator of either kind splits; e.g. "HKEY_LOCAL_MACHINE\Software\App/InstallDir"
    // gives key path "HKEY_LOCAL_MACHINE\Software\App" and value name "InstallDir".
    const std::size_t separator = location.find_last_of("/\\");
    if (separator == std::string::npos) {
        keyPath_ = location;
        valueName_ = location;
    } else {
        keyPath_ = location.substr(0, separator);
        valueName_ = location.substr(separator + 1);
    }
}

bool RegKeyVersionFinder::Find(std::string& version, bool& targetExists) const {
    // Cleared first so each early return reports a missing target.
    targetExists = false;
    const std::optional<RegistryRoot> root = rootOf(keyPath_);
    if (!root) {
        KLOG(CLog::Error, "external",
             "Reg Key is none of {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}"
                 << kLogContinuation << " The registrykey could not be resolved.");
        return false;
    }
    // The root name ends at the first backslash; a key path without one is passed whole as the
    // subkey.
    const std::size_t backslash = keyPath_.find('\\');
    const std::string subKey =
        backslash == std::string::npos ? keyPath_ : keyPath_.substr(backslash + 1);
    const std::optional<std::string> folder = readFolderValue(*root, subKey, valueName_);
    if (!folder) {
        return false;
    }
    // Joined by hand: appending an absolute part with std::filesystem would drop the folder.
    const std::string file = joinPath(*folder, middleFolder_, relativePath_);
    targetExists = pathExists(file);
    // The version is read only when the joined file exists; targetExists stays true if that read
    // fails.
    const bool found = targetExists && getFileVersion(file, version);
    if (found) {
        KLOG(CLog::Debug, "update_manager",
             "RegKeyVersion: Found version " << version << " for item " << keyPath_ << "/"
                                             << valueName_);
    }
    return found;
}

}  // namespace Korvane::UpdateManager
