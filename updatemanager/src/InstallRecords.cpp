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

// The kind comes from the server: a "/" or a NUL in it would lead the record's path out of the
// "Install" folder, so such a kind names no record at all.
bool namesARecord(const std::string& kind) {
    return kind.find('/') == std::string::npos && kind.find('\0') == std::string::npos;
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
            namesARecord(component.kind)
                ? installedHash(recordPath(record.description.prefsPath, component.kind))
                : std::string();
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
