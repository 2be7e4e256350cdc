#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "updatemanager/src/scanner/ProductKey.h"

namespace Korvane::UpdateManager {

// What is known about a product on this machine. A plain copyable value.
class ProductInfo {
public:
    ProductInfo() = default;
    ProductInfo(ProductKey key, std::string name, std::string version, std::string text4);
    virtual ~ProductInfo() = default;
    ProductInfo(const ProductInfo&) = default;
    ProductInfo& operator=(const ProductInfo&) = default;

    // Recomputes uninstallerFound and uninstallerIndex from the file system.
    void Finalize();

    std::string GetProperty(const std::string& name) const;
    bool GetBoolProperty(const std::string& name) const;

    ProductKey key;
    std::string name;
    std::string version;  // a version text, or "not_installed" / "unknown"
    std::vector<std::string> uninstallers;
    bool uninstallerFound = false;
    std::string uninstallerMinVersion;  // empty: no minimum
    std::int32_t uninstallerIndex = 0;
    std::string text4;  // default destination folder of zip installs
    bool getResources = true;
    bool macArmPatchNeeded = false;
    boost::property_tree::ptree properties;
    std::string prefsPath;
};

}  // namespace Korvane::UpdateManager
