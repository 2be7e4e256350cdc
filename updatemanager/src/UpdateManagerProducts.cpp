// Product information: local entries merged into records, descriptions fetched from the
// resources server, installers initialised and refreshed.

#include <boost/algorithm/string/join.hpp>

#include "common/CLog.h"
#include "common/CTiming.h"
#include "updatemanager/src/DownloadFileName.h"
#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/resources/ResourcesUrl.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// True when status equals one of values; an empty list gives false.
bool isIn(int status, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), status) != values.end();
}

// The local entry's usable uninstaller, else its first, else none.
std::filesystem::path uninstallerOf(const ProductInfo& info) {
    // A negative or out-of-range index falls back to the first uninstaller, and an empty list
    // gives an empty path.
    if (info.uninstallerIndex >= 0 &&
        static_cast<std::size_t>(info.uninstallerIndex) < info.uninstallers.size()) {
        return info.uninstallers[static_cast<std::size_t>(info.uninstallerIndex)];
    }
    return info.uninstallers.empty() ? std::filesystem::path()
                                     : std::filesystem::path(info.uninstallers.front());
}

}  // namespace

void UpdateManager::AddProduct(const ProductInfo& info) {
    ProcessProductInfo({info});
    if (const auto found = products.find(info.key); found != products.end()) {
        // std::next(found) bounds the range to this one record, so only its installer is
        // refreshed. The dump and the list-changed event still fire.
        RefreshInstallers(found, std::next(found));
    }
}

bool UpdateManager::Rescan(const ProductKey& key) {
    ProductInfo entry;
    // Prefers a fresh scan when the scanner knows the key. Otherwise it reuses the stored
    // description, which still refetches the server data. An unknown key changes nothing and
    // returns false.
    if (scanner.finderSets.count(key) > 0) {
        entry = scanner.Scan(key);
    } else if (const auto found = products.find(key); found != products.end()) {
        entry = found->second.description;
    } else {
        return false;
    }
    ProcessProductInfo({entry});
    if (const auto found = products.find(key); found != products.end()) {
        RefreshInstallers(found, std::next(found));
    }
    return true;
}

void UpdateManager::ProcessProductInfo(const std::vector<ProductInfo>& infos) {
    CTiming timing("ProcessProductInfo", CLog::Notice, true);
    KLOG(CLog::Info, kChannel, " Getting descriptions for all products");
    for (const ProductInfo& info : infos) {
        // try_emplace keeps an existing record, with its installer state and downloader, and
        // creates a default one only for a new key.
        ProductRecord& record = products.try_emplace(info.key).first->second;
        // Only the ProductInfo part is overwritten. Whatever else the description holds, such as
        // data AddResourceServerInfo added, stays until the server fills it again.
        static_cast<ProductInfo&>(record.description) = info;
    }
    if (!useResourcesServer) {
        return;
    }
    // Grouped by type so each type costs one request. Entries with getResources false are never
    // asked for.
    std::map<std::string, std::vector<std::string>> idsByType;
    for (const ProductInfo& info : infos) {
        if (info.getResources) {
            idsByType[info.key.type].push_back(info.key.id);
        }
    }
    FetchDescriptions(idsByType, platform);
}

void UpdateManager::FetchDescriptions(
    const std::map<std::string, std::vector<std::string>>& idsByType,
    const std::string& platformName) {
    WebRequest request;
    // A failed connection ends the loop, leaving the remaining types unfetched. An invalid reply
    // only skips its own type.
    for (const auto& [type, ids] : idsByType) {
        const std::string url = BuildResourcesUrl(server, type, ids, platformName, "latest");
        boost::property_tree::ptree reply;
        if (request.GetResources(url, reply, requestHeaders)) {
            FillDescriptions(reply, type);
        } else if (request.status == TransferStatus::ConnectionFailed) {
            KLOG(CLog::Error, kChannel, " Could not connect to resources server.");
            return;
        } else {
            KLOG(CLog::Error, kChannel,
                 " Could not get product information for "
                     << boost::algorithm::join(ids, ";")
                     << ": invalid response (no response or invalid json format");
        }
    }
}

void UpdateManager::FillDescriptions(const boost::property_tree::ptree& reply,
                                     const std::string& type) {
    const auto resources = reply.get_child_optional("resources");
    if (!resources) {
        // A reply without a resources child fills nothing and logs nothing.
        return;
    }
    for (const auto& [name, element] : *resources) {
        const std::string sku = element.get("product_sku", std::string());
        const std::string pid = element.get("product_id", std::string());
        if (sku.empty() && pid.empty()) {
            continue;
        }
        // product_id is tried before product_sku, both under the request's type. An element that
        // names only one of them still looks up the other as an empty id.
        auto found = products.find({pid, type});
        if (found == products.end()) {
            found = products.find({sku, type});
        }
        if (found == products.end()) {
            KLOG(CLog::Error, kChannel,
                 "Server gave an unknown sku/product_id: " << kLogContinuation << "sku = " << sku
                                                           << kLogContinuation
                                                           << "product_id = " << pid);
            continue;
        }
        if (!found->second.description.AddResourceServerInfo(element)) {
            KLOG(CLog::Warning, kChannel,
                 " Could not get product information for " << found->first.id
                                                           << ": invalid description data");
        }
    }
}

void UpdateManager::RefreshInstallers(std::map<ProductKey, ProductRecord>::iterator first,
                                      std::map<ProductKey, ProductRecord>::iterator last) {
    // The range is half-open. The dump and the list-changed event come once after the whole range,
    // even when it is empty.
    for (auto it = first; it != last; ++it) {
        RefreshInstaller(it->first, it->second);
    }
    DumpProducts();
    EventSource<ProductListChangedEvent>::Fire({});
}

void UpdateManager::RefreshInstaller(const ProductKey& key, ProductRecord& record) {
    const ProductDescription& description = record.description;
    Installer& installer = record.installer;
    // An initialised installer keeps its state. Its URL and file change only outside the listed
    // download and install statuses, so a running job is never pointed at another file.
    if (installer.initialized) {
        RefreshComponents(record);
        const std::filesystem::path newPath = DownloadPathFor(description.permalink, key);
        const bool changed =
            description.permalink != installer.url || newPath != installer.installerFile;
        if (changed && !isIn(installer.status,
                             {ProductStatus::DownloadInProgress, ProductStatus::DownloadPaused,
                              ProductStatus::DownloadInterrupted, ProductStatus::InstallerStart,
                              ProductStatus::InstallInProgress})) {
            installer.url = description.permalink;
            installer.installerFile = newPath;
        }
        // The status is recomputed from the versions on every refresh.
        installer.UpdateStatus(description.version, description.latestVersion);
        return;
    }
    // A first refresh builds the installer from the description. It fires ProductChangedEvent,
    // which the already-initialised path never does.
    installer.Init(description.permalink, DownloadPathFor(description.permalink, key),
                   uninstallerOf(description), description.version, description.latestVersion, key);
    RefreshComponents(record);
    EventSource<ProductChangedEvent>::Fire({key});
}

std::filesystem::path UpdateManager::DownloadPathFor(const std::string& url,
                                                     const ProductKey& key) const {
    // The file name comes from DownloadFileName for the URL and id, placed inside downloadFolder.
    return std::filesystem::path(downloadFolder) / DownloadFileName(url, key.id);
}

}  // namespace Korvane::UpdateManager
