/*
 * Sets up and tears down the engine and offers two helpers on its product map: a lookup that
 * throws for an unknown key and a debug dump of every record. The constructor loads the scanner
 * definition first, then looks up the downloads folder, leaving it empty when that lookup fails.
 */
#include "updatemanager/src/UpdateManager.h"

#include <stdexcept>

#include "common/CLog.h"
#include "common/KnownFolder.h"
#include "updatemanager/src/install/InstallThread.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

UpdateManager::UpdateManager(const std::string& definitionPath, const std::string& serverAddress)
    : server(serverAddress), scannerDefinitionPath(definitionPath) {
    // A std::exception from loading is logged inside LoadScanner and does not escape, so
    // construction goes on with whatever products were read.
    LoadScanner();
    if (!getKnownFolder(FolderKind::Downloads, downloadFolder)) {
        // Cleared so a failed lookup leaves no value behind in downloadFolder.
        downloadFolder.clear();
    }
    KLOG(CLog::Info, kChannel, " Initialize UpdateManager");
}

UpdateManager::~UpdateManager() {
    KLOG(CLog::Info, kChannel, " Terminate UpdateManager");
    // Before the records go: the thread may hold a pointer into one of them.
    InstallThread::destroyInstance();
}

// A definition file that stops loading half-way leaves the products read until then: the engine
// goes on with those.
void UpdateManager::LoadScanner() {
    // No definition path: the scanner is left as constructed and nothing is logged.
    if (scannerDefinitionPath.empty()) {
        return;
    }
    try {
        scanner.Load(std::filesystem::path(scannerDefinitionPath));
    } catch (const std::exception& e) {  // an undefined macro, a "regkey" that is not UTF-8
        KLOG(CLog::Error, kChannel,
             "Scanner definition " << scannerDefinitionPath << " stopped loading: " << e.what());
    }
}

ProductRecord& UpdateManager::GetProduct(const ProductKey& key) {
    const auto found = products.find(key);
    if (found == products.end()) {
        // Thrown rather than inserting as operator[] would, so an unknown key never creates an
        // empty record.
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

void UpdateManager::DumpProducts() {
    // Checked first so the per-record text is not built when debug logging on this channel is off.
    if (!CLog::instance()->isEnabled(CLog::Debug, kChannel)) {
        return;
    }
    KLOG(CLog::Debug, kChannel, "  Local computed data:");
    for (const auto& [key, record] : products) {
        const ProductDescription& d = record.description;
        const Installer& installer = record.installer;
        KLOG(CLog::Debug, kChannel,
             "Data for " << d.name << ":"
                         << "\n  URL:            " << installer.url
                         << "\n  SKU:            " << key.id << "\n  Type:           " << key.type
                         << "\n  Local version:  " << d.version
                         << "\n  Latest Version: " << d.latestVersion
                         << "\n  Installer File: " << installer.installerFile.string()
                         << "\n  Status:         " << StatusText(installer.status));
    }
}

}  // namespace Korvane::UpdateManager
