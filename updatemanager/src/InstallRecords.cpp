// Install records: the hash of each installed component, in a small text file that installers
// leave beside the product's preferences or in the shared folder.

#include <fstream>
#include <system_error>

#include "common/Resources.h"
#include "updatemanager/src/UpdateManager.h"

namespace Korvane::UpdateManager {

namespace {

namespace fs = std::filesystem;

// The record's second line without carriage returns; empty when it is missing or shorter.
std::string installedHash(const fs::path& record) {
    std::ifstream in(record);
    std::string first;
    std::string second;
    if (!std::getline(in, first) || !std::getline(in, second)) {
        return {};
    }
    std::erase(second, '\r');
    return second;
}

// The record next to the preferences when it exists, else the one in the shared folder.
fs::path recordPath(const std::string& prefsPath, const std::string& kind) {
    const fs::path name = fs::path("Install") / (kind + ".info");
    const fs::path besidePreferences = fs::path(prefsPath).parent_path() / name;
    std::error_code error;
    if (fs::exists(besidePreferences, error)) {
        return besidePreferences;
    }
    return fs::path(Resources::instance()->programDataPath) / "Korvane" / "Shared" / name;
}

}  // namespace

void UpdateManager::RefreshComponents(ProductRecord& record) const {
    Installer& installer = record.installer;
    installer.components.clear();
    for (const ProductComponent& component : record.description.components) {
        const std::string installed =
            installedHash(recordPath(record.description.prefsPath, component.kind));
        const fs::path path = DownloadPathFor(component.permalink, installer.key);
        int state = ProductStatus::UpToDate;
        if (installed != component.hash) {
            state = !component.permalink.empty() && !path.empty() ? ProductStatus::UpdateNeeded
                                                                  : ProductStatus::Unknown;
        }
        installer.components.emplace_back(component.permalink, path, state, installed,
                                          component.hash);
    }
}

}  // namespace Korvane::UpdateManager
