/*
 * Derives an Installer's status from two version strings and the files on disk, for either one
 * installer file or a list of component files, and locates and writes the confirm files that mark
 * a download as verified. UpdateStatus picks the mode through UsesComponents, which reads the
 * component states as an earlier pass left them, and ComponentsDownloaded then rewrites those
 * states. Existence checks go through existsLogged, where the first failure makes later checks
 * sharing its flag skip the filesystem.
 */
#include "updatemanager/src/Installer.h"

#include <algorithm>
#include <system_error>

#include "common/CLog.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/scanner/Version.h"

namespace Korvane::UpdateManager {

namespace fs = std::filesystem;

namespace {

// A failed check counts as "not there"; the caller stops checking from there on.
bool existsLogged(const fs::path& path, bool& failed) {
    // Once a check has failed, later checks on the same flag report absence without touching the
    // filesystem, so one broken path gives a single warning.
    if (failed) {
        return false;
    }
    std::error_code error;
    const bool found = fs::exists(path, error);
    if (error) {
        KLOG(CLog::Warning, "update_manager",
             "Failed to check file existence. (" << error.message() << ")");
        failed = true;
        return false;
    }
    return found;
}

fs::path confirmPathOf(const fs::path& file) {
    return ConfirmFilePath(file);
}

}  // namespace

void Installer::Init(const std::string& installerUrl, const fs::path& file,
                     const fs::path& uninstaller, const std::string& localVersion,
                     const std::string& latestVersion, const ProductKey& productKey) {
    key = productKey;
    url = installerUrl;
    installerFile = file;
    uninstallerPath = uninstaller;
    // Reset from whatever came before (Error by default, or 4 from an earlier run), so
    // UpdateStatus neither returns early nor keeps a stale 6.
    status = ProductStatus::Unknown;
    downloadedBytes = 0;
    UpdateStatus(localVersion, latestVersion);
    initialized = true;
}

void Installer::UpdateStatus(const std::string& localVersion, const std::string& latestVersion) {
    // Cleared first: it stays 0 in every branch except a present but unverified download.
    downloadedBytes = 0;
    if (status == ProductStatus::DownloadInProgress) {
        return;
    }
    const std::uint64_t local = ParseVersion(localVersion);
    const std::uint64_t latest = ParseVersion(latestVersion);
    if (latest == 0) {
        status = ProductStatus::Unknown;
        return;
    }
    if (local >= latest) {
        status = ProductStatus::UpToDate;
        return;
    }

    // Decided on the component states as they stand now; ComponentsDownloaded below rewrites them.
    const bool componentMode = UsesComponents();
    bool anyFile = false;
    std::uint64_t onDisk = 0;
    bool verified = false;
    if (componentMode) {
        verified = ComponentsDownloaded(anyFile, onDisk);
    } else {
        bool failed = false;
        anyFile = existsLogged(installerFile, failed);
        const bool confirmed = existsLogged(ConfirmPath(), failed);
        // The file, its confirm file and CheckConfirmFile must all agree; when the first check
        // fails, the shared flag skips the second.
        verified = anyFile && confirmed &&
                   CheckConfirmFile(installerFile.string(), ConfirmPath().string());
        onDisk = static_cast<std::uint64_t>(FileSizeOrZero(installerFile));
    }
    if (!anyFile) {
        status = ProductStatus::UpdateNeeded;
        return;
    }
    if (verified) {
        status = ProductStatus::InstallerAvailable;
        return;
    }
    downloadedBytes = onDisk;
    // A component at state 0 has no URL or path to fetch from, so in component mode the product
    // falls back to 2; otherwise a partial download shows as 5, and a 6 already set stays 6.
    const bool missingSource = std::any_of(components.begin(), components.end(),
                                           [](const ComponentState& c) { return c.state == 0; });
    if (componentMode && missingSource) {
        status = ProductStatus::UpdateNeeded;
    } else if (status != ProductStatus::DownloadInterrupted) {
        status = ProductStatus::DownloadPaused;
    }
}

// Sets each component's state from its hashes and files; true when every component that needs
// a download has a verified file (those become 8).
bool Installer::ComponentsDownloaded(bool& anyFile, std::uint64_t& onDisk) {
    bool confirmed = true;
    for (ComponentState& component : components) {
        if (component.installedHash == component.expectedHash) {
            component.state = ProductStatus::UpToDate;
            continue;
        }
        const bool hasSource = !component.url.empty() && !component.path.empty();
        component.state = hasSource ? ProductStatus::UpdateNeeded : ProductStatus::Unknown;
        if (!hasSource) {
            continue;
        }
        // A fresh flag per component, so one failed check does not skip the others; a component
        // whose file is absent does not clear confirmed and is left to CheckConfirmFile below.
        bool failed = false;
        if (existsLogged(component.path, failed)) {
            anyFile = true;
            onDisk += static_cast<std::uint64_t>(FileSizeOrZero(component.path));
            confirmed = existsLogged(confirmPathOf(component.path), failed) && confirmed;
        }
    }
    if (!anyFile || !confirmed) {
        return false;
    }
    bool all = true;
    for (ComponentState& component : components) {
        if (component.state != ProductStatus::UpdateNeeded) {
            continue;
        }
        if (CheckConfirmFile(component.path.string(), confirmPathOf(component.path).string())) {
            component.state = ProductStatus::InstallerAvailable;
        } else {
            all = false;
        }
    }
    return all;
}

bool Installer::UsesComponents() const {
    // Components are used only for silent runs with every URL set, and only when some component is
    // neither 2 nor 8: states {1, 2} use components, {2, 8} use the whole installer.
    if (!silent) {
        return false;
    }
    const bool everyUrl = std::all_of(components.begin(), components.end(),
                                      [](const ComponentState& c) { return !c.url.empty(); });
    if (!everyUrl) {
        KLOG(CLog::Error, "install", "Some of the components have empty download URL");
        return false;
    }
    return !components.empty() &&
           std::any_of(components.begin(), components.end(), [](const ComponentState& c) {
               return c.state != ProductStatus::UpdateNeeded &&
                      c.state != ProductStatus::InstallerAvailable;
           });
}

fs::path Installer::ConfirmPath() const {
    return confirmPathOf(installerFile);
}

void Installer::WriteConfirmFile(const std::string& checksum, const std::string& extension,
                                 const std::string& path) {
    const fs::path file = path.empty() ? installerFile : fs::path(path);
    // Qualified so it reaches the namespace-level function, which the member's own name would
    // otherwise hide.
    UpdateManager::WriteConfirmFile(file, checksum, extension);
}

}  // namespace Korvane::UpdateManager
