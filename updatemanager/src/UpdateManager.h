#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "updatemanager/src/EngineEvents.h"
#include "updatemanager/src/EventSource.h"
#include "updatemanager/src/ProductRecord.h"
#include "updatemanager/src/download/ReleaseKeys.h"
#include "updatemanager/src/network/SSLContextInitializer.h"
#include "updatemanager/src/network/WebRequest.h"
#include "updatemanager/src/scanner/Scanner.h"

namespace Korvane::UpdateManager {

// The update engine: the products it manages, what the resources server says about them, and
// their downloads and installs.
//
// Threads: every operation, and every event it fires, runs on the one thread that drives the
// engine (the window's message thread). The engine takes no lock and starts no thread of its
// own: download jobs and the install thread do the work, and the periodic steps read their
// results. The TLS client context is set up (first base) before any member exists.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>,
                      public EventSource<InstallFinishedEvent>,
                      public Poco::Korvane::SSLContextInitializer {
public:
    UpdateManager(const std::string& scannerDefinitionPath, const std::string& server);
    ~UpdateManager() override;
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The product's record; std::out_of_range "invalid map<K, T> key" for an unknown key.
    ProductRecord& GetProduct(const ProductKey& key);
    // Every record at debug level on "update_manager".
    void DumpProducts();

    // Product information.
    void AddProduct(const ProductInfo& info);
    bool Rescan(const ProductKey& key);
    void ProcessProductInfo(const std::vector<ProductInfo>& infos);
    void FetchDescriptions(const std::map<std::string, std::vector<std::string>>& idsByType,
                           const std::string& platformName);
    void RefreshInstallers(std::map<ProductKey, ProductRecord>::iterator first,
                           std::map<ProductKey, ProductRecord>::iterator last);
    std::filesystem::path DownloadPathFor(const std::string& url, const ProductKey& key) const;
    // Rebuilds the installer's component list from the description and the install records.
    void RefreshComponents(ProductRecord& record) const;

    // Downloads and installs.
    bool LaunchDownload(const ProductKey& key, bool force);
    bool StopDownload(const ProductKey& key);
    bool CancelDownload(const ProductKey& key);
    bool LaunchInstaller(const ProductKey& key, bool silent, const std::string& arguments,
                         const std::string& destinationDir);
    // The periodic steps, every 50 ms, in this order.
    void UpdateStates();
    void ProcessInstallResults();

    Scanner scanner;
    std::string server;
    WebRequest::Headers requestHeaders;
    std::map<ProductKey, ProductRecord> products;
    std::string scannerDefinitionPath;
    bool useResourcesServer = true;
    std::string platform = "windows";
    std::string downloadFolder;
    // Keys every download's signature is checked against; none by default.
    std::shared_ptr<const ReleaseKeys> releaseKeys = std::make_shared<ReleaseKeys>();

private:
    void LoadScanner();
    void FillDescriptions(const boost::property_tree::ptree& reply, const std::string& type);
    void RefreshInstaller(const ProductKey& key, ProductRecord& record);
    std::vector<DownloadInfo> ComponentDownloads(const ProductRecord& record) const;
    bool StepRecord(const ProductKey& key, ProductRecord& record, int old);
    bool StepDownload(const ProductKey& key, ProductRecord& record);
    bool ConfirmDownloads(ProductRecord& record);
    bool QueueCommand(Installer& installer);
    void ReportInstallOutcome(const ProductKey& key, bool uninstall);
};

}  // namespace Korvane::UpdateManager
