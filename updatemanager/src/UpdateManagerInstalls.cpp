// Installs: commands handed to the install thread and their outcomes taken back.

#include "common/CLog.h"
#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/install/InstallThread.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

// Hands the installer to the install thread by address and returns whether Push took it;
// StepRecord uses a false result to fall back to the status the versions give.
bool UpdateManager::QueueCommand(Installer& installer) {
    return InstallThread::Push(&installer);
}

void UpdateManager::ProcessInstallResults() {
    // Drains every installer the install thread has finished, until PopFinished returns null.
    while (Installer* finished = InstallThread::PopFinished()) {
        const int result = finished->status;
        // Only UninstallComplete counts as an uninstall; any other final status, a failed one
        // included, is reported as an install.
        const bool uninstall = result == ProductStatus::UninstallComplete;
        const ProductKey key = finished->key;
        const auto found = products.find(key);
        if (found == products.end()) {
            KLOG(CLog::Error, kChannel,
                 " Could not find product information for " << key.id
                                                            << " to process completed installer");
            return;  // the ones behind it wait for the next step
        }
        KLOG(CLog::Info, kChannel,
             (uninstall ? "Uninstallation of" : "Installation of ")
                 << found->second.description.name
                 << (uninstall ? finished->uninstallerPath : finished->installerFile).string()
                 << " complete with status " << StatusText(result));
        // Order matters: listeners hear of the change first, then Rescan reloads the entry and
        // refreshes the installer, so ReportInstallOutcome judges the status that results from the
        // rescan.
        EventSource<ProductChangedEvent>::Fire({key});
        Rescan(key);
        ReportInstallOutcome(key, uninstall);
    }
}

void UpdateManager::ReportInstallOutcome(const ProductKey& key, bool uninstall) {
    const auto found = products.find(key);
    if (found == products.end()) {
        KLOG(CLog::Error, kChannel, "Product '" << key.id << "' disapeared after install.");
        // A product that vanished during the rescan is always reported as failed.
        EventSource<InstallFinishedEvent>::Fire({key, false, uninstall});
        return;
    }
    const bool upToDate = found->second.installer.status == ProductStatus::UpToDate;
    // An install succeeds when the product is now UpToDate; an uninstall succeeds when it is not.
    // For example, UpToDate after an uninstall reports failure.
    const bool success = uninstall ? !upToDate : upToDate;
    EventSource<InstallFinishedEvent>::Fire({key, success, uninstall});
    KLOG(CLog::Notice, kChannel,
         "Install of product '" << key.type << "/" << key.id << "' "
                                << (success ? "succeeded" : "failed or was cancelled"));
}

}  // namespace Korvane::UpdateManager
