#pragma once

#include <string>

#include "updatemanager/src/scanner/VersionFinder.h"

namespace Korvane::UpdateManager {

// The version resource of a file under the folder that a registry text value names:
// value / middleFolder / relativePath. All texts are UTF-8.
class RegKeyVersionFinder : public VersionFinder {
public:
    // `location` is a key path with its root name and, after the last "/" or "\", the value
    // name; without either separator both are the whole location.
    RegKeyVersionFinder(const std::string& location, std::string relativePath,
                        std::string middleFolder);

    bool Find(std::string& version, bool& targetExists) const override;

    const std::string& keyPath() const { return keyPath_; }
    const std::string& valueName() const { return valueName_; }

private:
    std::string keyPath_;
    std::string valueName_;
    std::string relativePath_;
    std::string middleFolder_;
};

}  // namespace Korvane::UpdateManager
