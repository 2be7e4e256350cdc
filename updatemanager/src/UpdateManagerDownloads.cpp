// Downloads: starting, stopping and cancelling a product's download, and handing a verified
// installer on to be installed.

#include <iomanip>
#include <sstream>
#include <system_error>

#include "common/CLog.h"
#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/download/ConfirmFile.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";
namespace fs = std::filesystem;

// The folder in double quotes; a quote or an ampersand inside is preceded by an ampersand.
std::string quoted(const fs::path& path) {
    std::ostringstream text;
    // Uses '&' as the escape character: x&y becomes "x&&y", and a quote inside becomes &".
    text << std::quoted(path.string(), '"', '&');
    return text.str();
}

bool mayStartWithoutForce(int status) {
    // Unknown, up-to-date, a running download and every state from 8 up are refused here; only
    // force gets past them.
    switch (status) {
        case ProductStatus::UpdateNeeded:
        case ProductStatus::WaitingForOtherDownloads:
        case ProductStatus::DownloadPaused:
        case ProductStatus::DownloadInterrupted:
        case ProductStatus::DownloadError:
            return true;
        default:
            return false;
    }
}

// Creates the download folder when only its last level is missing.
bool prepareDownloadFolder(const fs::path& dir) {
    try {
        // Returns true without creating anything for an empty path, an existing folder, or a
        // parent that is not a directory, so only a single missing last level is ever created.
        if (dir.empty() || fs::exists(dir) || !fs::is_directory(dir.parent_path())) {
            return true;
        }
        // False means nothing was created, e.g. the folder appeared since the exists check; that
        // is reported as a failure too.
        if (!fs::create_directory(dir)) {
            KLOG(CLog::Error, kChannel, "Can't create download dir '" << quoted(dir) << "'.");
            return false;
        }
        return true;
    } catch (const fs::filesystem_error& e) {
        KLOG(CLog::Error, kChannel,
             "Can't create download dir '" << quoted(dir) << "': " << e.what());
        return false;
    }
}

}  // namespace

bool UpdateManager::LaunchDownload(const ProductKey& key, bool force) {
    const auto found = products.find(key);
    if (found == products.end()) {
        KLOG(CLog::Error, kChannel,
             "Could not find product info for " << key.id << " while launching download");
        return false;
    }
    ProductRecord& record = found->second;
    Installer& installer = record.installer;
    const ProductDescription& description = record.description;
    // Taken before the status is derived again, which never gives 7: a failed job's files are
    // not worth resuming, unless it failed for lack of room and kept them for when there is.
    const bool failedBefore =
        installer.status == ProductStatus::DownloadError && !record.downloader->outOfRoom;
    installer.UpdateStatus(description.version, description.latestVersion);
    // Taken before the cancel below, which removes files and derives the states again.
    const bool componentMode = installer.UsesComponents();
    if (failedBefore || force) {
        // When CancelDownload has removed the files, the status is derived afresh and
        // downloadedBytes is 0, so this download starts at byte 0 instead of resuming.
        CancelDownload(key);
    }
    if (!force && !mayStartWithoutForce(installer.status)) {
        KLOG(CLog::Warning, kChannel,
             " Attempt to launch download for " << description.name << " (" << key.type << "/"
                                                << key.id << ") but status is "
                                                << StatusText(installer.status));
        return false;
    }
    if (!prepareDownloadFolder(installer.installerFile.parent_path())) {
        return false;
    }
    KLOG(CLog::Info, kChannel,
         " Launch download for " << description.name << " (" << key.type << "/" << key.id << ")");
    // Copied into the job before each start, so a change to releaseKeys reaches the next download.
    record.downloader->releaseKeys = releaseKeys;
    if (componentMode) {
        // Rebuilt from the install records just before the list is made, so a component installed
        // since the last refresh is not fetched again.
        RefreshComponents(record);
        record.downloader->DownloadAll(ComponentDownloads(record));
    } else {
        DownloadInfo info;
        info.url = installer.url;
        info.path = installer.installerFile.string();
        info.checksum = description.checksum;
        info.sha256 = description.sha256;
        info.signature = description.signature;
        info.sku = key.id;
        info.version = description.latestVersion;
        info.expectedSize = static_cast<std::int64_t>(description.size);
        // The size UpdateStatus found for an unverified file on disk, or 0; the download resumes
        // from there.
        info.currentSize = static_cast<std::int64_t>(installer.downloadedBytes);
        record.downloader->Download(info, true);
    }
    // From here UpdateStatus returns early, leaving this status as it is.
    installer.status = ProductStatus::DownloadInProgress;
    return true;
}

// The components still to fetch; the bytes already on disk are spread over them in order.
std::vector<DownloadInfo> UpdateManager::ComponentDownloads(const ProductRecord& record) const {
    std::vector<DownloadInfo> items;
    // The bytes on disk are assumed to fill the components in list order: 150 bytes over two
    // components of 100 give currentSize 100 and then 50.
    std::int64_t budget = static_cast<std::int64_t>(record.installer.downloadedBytes);
    for (const ComponentState& component : record.installer.components) {
        // Skipped without using any budget, matching ComponentsDownloaded, which counted no size
        // for components whose hashes match.
        if (component.state == ProductStatus::UpToDate) {
            continue;
        }
        const auto& described = record.description.components;
        const auto match = std::find_if(described.begin(), described.end(), [&](const auto& c) {
            return c.permalink == component.url;
        });
        if (match == described.end()) {
            continue;
        }
        const auto size = static_cast<std::int64_t>(match->size);
        DownloadInfo info;
        info.url = component.url;
        info.path = component.path.string();
        info.checksum = match->checksum;
        info.sha256 = match->sha256;
        info.signature = match->signature;
        info.sku = record.installer.key.id;
        info.version = record.description.latestVersion;
        info.expectedSize = size;
        info.currentSize = std::min(size, budget);
        info.name = match->hash;
        items.push_back(std::move(info));
        budget = std::max<std::int64_t>(0, budget - size);
    }
    return items;
}

bool UpdateManager::StopDownload(const ProductKey& key) {
    const auto found = products.find(key);
    if (found == products.end()) {
        KLOG(CLog::Error, kChannel,
             "Could not find product info for " << key.id << " while stopping download");
        return false;
    }
    ProductRecord& record = found->second;
    KLOG(CLog::Info, kChannel,
         "Stop download for " << record.description.name << " (" << key.id << ")");
    // Only an interrupted status turns to paused here; any other status, 4 included, is left as it
    // is while the job is told to stop.
    if (record.installer.status == ProductStatus::DownloadInterrupted) {
        record.installer.status = ProductStatus::DownloadPaused;
    }
    record.downloader->Stop();
    return true;
}

bool UpdateManager::CancelDownload(const ProductKey& key) {
    if (!StopDownload(key)) {
        return false;
    }
    const auto found = products.find(key);
    if (found == products.end()) {
        KLOG(CLog::Error, kChannel,
             "Could not cancel download for " << key.id << ": product info not found");
        return false;
    }
    ProductRecord& record = found->second;
    std::vector<fs::path> componentFiles;
    // Every component's path goes along with the installer file, whatever the component's state.
    for (const ComponentState& component : record.installer.components) {
        componentFiles.push_back(component.path);
    }
    if (!RemoveDownloadFiles(componentFiles, record.installer.installerFile)) {
        return false;
    }
    // UpdateStatus keeps a status of 4, so only a download not marked as running gets a fresh
    // status here.
    record.installer.UpdateStatus(record.description.version, record.description.latestVersion);
    return true;
}

bool UpdateManager::LaunchInstaller(const ProductKey& key, bool silent,
                                    const std::string& arguments,
                                    const std::string& destinationDir) {
    const auto found = products.find(key);
    if (found == products.end()) {
        KLOG(CLog::Warning, kChannel,
             "Could not find product info for " << key.id << " while launching install");
        return false;
    }
    ProductRecord& record = found->second;
    Installer& installer = record.installer;
    if (installer.status != ProductStatus::InstallerAvailable) {
        KLOG(CLog::Warning, kChannel,
             "Attempt to launch installer for " << record.description.name << " (" << key.id
                                                << ") but installer is not available.");
        return false;
    }
    KLOG(CLog::Info, kChannel,
         "Launch download for " << record.description.name << " (" << key.id << ")");
    installer.silent = silent;
    installer.installerArguments = arguments;
    // An empty destinationDir falls back to the description's text4.
    installer.destinationDir = destinationDir.empty() ? record.description.text4 : destinationDir;
    // Nothing runs in this method; it only sets status 9 and the settings the next install run
    // reads.
    installer.status = ProductStatus::InstallerStart;
    return true;
}

}  // namespace Korvane::UpdateManager
