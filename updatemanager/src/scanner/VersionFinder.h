#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Finds the installed version of one product in one kind of place. Finders keep no state:
// every call looks at the machine afresh.
class VersionFinder {
public:
    virtual ~VersionFinder() = default;

    // True when a version was found and stored in `version`. `targetExists` is set on every
    // call: whether the thing looked at exists, whether or not a version came out of it.
    virtual bool Find(std::string& version, bool& targetExists) const = 0;
};

}  // namespace Korvane::UpdateManager
