/*
 * Holds a product's scan results and works out which uninstaller candidate exists. Finalize resets
 * the uninstaller state, then picks the first listed path present on disk unless the installed
 * version is below the minimum; the property getters read members of the product's property tree.
 */
#include "updatemanager/src/scanner/ProductInfo.h"

#include <filesystem>
#include <system_error>

#include "updatemanager/src/scanner/JsonBool.h"
#include "updatemanager/src/scanner/Version.h"

namespace Korvane::UpdateManager {

ProductInfo::ProductInfo(ProductKey key, std::string name, std::string version, std::string text4)
    : key(std::move(key)),
      name(std::move(name)),
      version(std::move(version)),
      text4(std::move(text4)) {}

void ProductInfo::Finalize() {
    uninstallerIndex = 0;
    uninstallerFound = false;
    if (uninstallers.empty()) {
        return;
    }
    // A version below the minimum leaves uninstallerFound false even when an uninstaller file
    // exists.
    if (!uninstallerMinVersion.empty() &&
        ParseVersion(version) < ParseVersion(uninstallerMinVersion)) {
        return;
    }
    for (std::size_t i = 0; i < uninstallers.size(); ++i) {
        std::error_code error;
        // An error from exists counts as absent, and the first existing candidate in list order
        // wins.
        if (std::filesystem::exists(std::filesystem::path(uninstallers[i]), error)) {
            uninstallerFound = true;
            uninstallerIndex = static_cast<std::int32_t>(i);
            return;
        }
    }
}

std::string ProductInfo::GetProperty(const std::string& name) const {
    // get_child_optional splits the name at dots, so "a.b" reaches a nested member.
    const auto member = properties.get_child_optional(name);
    return member ? member->data() : std::string();
}

bool ProductInfo::GetBoolProperty(const std::string& name) const {
    const auto member = properties.get_child_optional(name);
    // A present property whose text is not a recognised boolean reads as false, like a missing
    // one.
    return member ? readJsonBool(*member).value_or(false) : false;
}

}  // namespace Korvane::UpdateManager
