// The periodic steps: what the download jobs and the install thread did since the last one
// becomes the products' statuses and the engine's events.

#include "common/CLog.h"
#include "updatemanager/src/UpdateManager.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

void UpdateManager::UpdateStates() {
    for (auto& [key, record] : products) {
        // The status is captured before the description is finalised and the record stepped, so
        // the comparison below sees what this step changed.
        const int old = record.installer.status;
        record.description.Finalize();
        // Records that StepRecord rejects skip the change check and fire no event.
        if (!StepRecord(key, record, old)) {
            continue;
        }
        const int now = record.installer.status;
        // Only a real change is logged and announced. A status left unchanged fires nothing here.
        if (now != old) {
            KLOG(CLog::Info, kChannel,
                 "State for product " << key.id << " (" << key.type << ") switch from "
                                      << StatusText(old) << " to " << StatusText(now));
            EventSource<ProductChangedEvent>::Fire({key});
        }
    }
}

// One record's share of the step; false when the record is left without the change check.
bool UpdateManager::StepRecord(const ProductKey& key, ProductRecord& record, int old) {
    Installer& installer = record.installer;
    const ProductDescription& description = record.description;
    // Branches on the status from before the step; the cases below may overwrite installer.status.
    switch (old) {
        case ProductStatus::Unknown:
        case ProductStatus::UpToDate:
        case ProductStatus::UpdateNeeded:
        case ProductStatus::DownloadError:
        case ProductStatus::Error:
        case ProductStatus::InstallInProgress:
        case ProductStatus::UninstallInProgress:
            // These statuses need no work in a step, only the change check.
            return true;
        case ProductStatus::DownloadInProgress:
            // Without a downloader the record is skipped entirely.
            return record.downloader && StepDownload(key, record);
        case ProductStatus::DownloadPaused:
        case ProductStatus::DownloadInterrupted:
        case ProductStatus::InstallerAvailable:
            // Paused, interrupted and ready installers are re-derived from the versions each step.
            installer.UpdateStatus(description.version, description.latestVersion);
            return true;
        case ProductStatus::InstallerStart:
            // The status moves to InstallInProgress before queueing. If Push refuses, the versions
            // decide the status instead, so the record never stays in InstallerStart.
            installer.status = ProductStatus::InstallInProgress;
            if (!QueueCommand(installer)) {
                installer.UpdateStatus(description.version, description.latestVersion);
            }
            return true;
        case ProductStatus::InstallComplete:
        case ProductStatus::UninstallComplete:
            // A completed install or uninstall re-announces the product on every step while the
            // status stays unchanged.
            EventSource<ProductChangedEvent>::Fire({key});
            return true;
        case ProductStatus::UninstallerStart:
            installer.status = ProductStatus::UninstallInProgress;
            // Push's result is ignored here, so the status stays UninstallInProgress even if the
            // command was refused.
            QueueCommand(installer);
            return true;
        default:
            // Any status not listed is skipped without the change check.
            return false;
    }
}

bool UpdateManager::StepDownload(const ProductKey& key, ProductRecord& record) {
    Installer& installer = record.installer;
    BackgroundDownloader& job = *record.downloader;
    auto progressEvent = [&](double progress, bool completed, bool interrupted) {
        EventSource<DownloadProgressEvent>::Fire({key, progress, completed, interrupted});
    };
    // The atomic state is read once, so one step acts on a single snapshot of the job.
    switch (job.state.load()) {
        case DownloadState::Idle:
            return true;
        case DownloadState::Running:
            progressEvent(job.GetProgress(), false, false);
            return true;
        case DownloadState::Interrupted:
            progressEvent(job.GetProgress(), false, true);
            installer.status = ProductStatus::DownloadInterrupted;
            return true;
        case DownloadState::Stopped:
            progressEvent(job.GetProgress(), false, false);
            installer.status = ProductStatus::DownloadPaused;
            return true;
        case DownloadState::Completed:
            // Confirm files are written before the status becomes InstallerAvailable. If writing
            // fails, the status is DownloadError and no completion progress is sent.
            if (!ConfirmDownloads(record)) {
                installer.status = ProductStatus::DownloadError;
                return true;
            }
            installer.status = ProductStatus::InstallerAvailable;
            progressEvent(100.0, true, false);
            // RefreshInstaller leaves the URL alone while a download runs. A permalink that
            // changed meanwhile is picked up by rescanning once the download is done.
            if (record.description.permalink != installer.url) {
                Rescan(key);
            }
            return true;
        case DownloadState::Failed:
            installer.status = ProductStatus::DownloadError;
            return true;
    }
    // Reached only for a state value that none of the cases covers.
    return false;
}

// Marks every file of a completed job verified. A confirm file that cannot be written would
// otherwise escape the step; the download then counts as failed.
bool UpdateManager::ConfirmDownloads(ProductRecord& record) {
    Installer& installer = record.installer;
    const BackgroundDownloader& job = *record.downloader;
    try {
        if (!installer.UsesComponents()) {
            // A job without components gets one confirm file, with the job's checksum and
            // extension and no path.
            installer.WriteConfirmFile(job.checksum, job.extension, "");
            return true;
        }
        // i counts only the components still UpdateNeeded, and each is paired with the queue entry
        // at the same position. For example, with components [UpToDate, UpdateNeeded,
        // UpdateNeeded], the second takes queue[0] and the third queue[1]. Components beyond the
        // queue get empty values.
        std::size_t i = 0;
        for (ComponentState& component : installer.components) {
            if (component.state != ProductStatus::UpdateNeeded) {
                continue;
            }
            const bool inJob = i < job.queue.size();
            installer.WriteConfirmFile(inJob && i < job.checksums.size() ? job.checksums[i] : "",
                                       inJob && i < job.extensions.size() ? job.extensions[i] : "",
                                       inJob ? job.queue[i].path : "");
            // Marked InstallerAvailable so a later confirmation skips it.
            component.state = ProductStatus::InstallerAvailable;
            ++i;
        }
        return true;
    } catch (const std::exception& e) {
        KLOG(CLog::Error, kChannel,
             "Cannot confirm the download of " << installer.key.id << ": " << e.what());
        return false;
    }
}

}  // namespace Korvane::UpdateManager
