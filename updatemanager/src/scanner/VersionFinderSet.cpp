/*
 * Runs the owned finders in order until one reports a version; any finder that saw its target
 * keeps the result from becoming "not_installed".
 */
#include "updatemanager/src/scanner/VersionFinderSet.h"

#include "common/CLog.h"

namespace Korvane::UpdateManager {

void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder) {
    finders_.push_back(std::move(finder));
}

bool VersionFinderSet::Find(std::string& version, bool& targetExists) const {
    targetExists = false;
    version = "unknown";
    for (const auto& finder : finders_) {
        bool exists = false;
        // A failing finder may still write to version, and that text is kept.
        const bool found = finder->Find(version, exists);
        targetExists = targetExists || exists;
        if (found) {
            return true;
        }
    }
    if (!targetExists) {
        version = "not_installed";
    }
    KLOG(CLog::Debug, "update_manager", "VersionFinderSet: Didn't find any version number.");
    return false;
}

}  // namespace Korvane::UpdateManager
