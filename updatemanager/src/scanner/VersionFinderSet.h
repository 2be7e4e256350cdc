#pragma once

#include <memory>
#include <vector>

#include "updatemanager/src/scanner/VersionFinder.h"

namespace Korvane::UpdateManager {

// Asks its finders in order and takes the first answer. Owns its finders.
// When none finds a version, the version is "not_installed" if no target existed, otherwise
// what the finders left ("unknown" unless one of them wrote another text).
class VersionFinderSet : public VersionFinder {
public:
    VersionFinderSet() = default;
    VersionFinderSet(VersionFinderSet&&) = default;
    VersionFinderSet& operator=(VersionFinderSet&&) = default;

    void Add(std::unique_ptr<VersionFinder> finder);
    std::size_t Size() const { return finders_.size(); }

    bool Find(std::string& version, bool& targetExists) const override;

private:
    std::vector<std::unique_ptr<VersionFinder>> finders_;
};

}  // namespace Korvane::UpdateManager
