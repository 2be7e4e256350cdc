#pragma once

#include "updatemanager/src/scanner/FileVersionFinder.h"

namespace Korvane::UpdateManager {

// The "version" member of a JSON file's top-level object. Stores what it read even when that
// is empty (found is false then), so an empty "version" becomes the set's result.
class JsonVersionFinder : public FileVersionFinder {
public:
    using FileVersionFinder::FileVersionFinder;

    bool Find(std::string& version, bool& targetExists) const override;
};

}  // namespace Korvane::UpdateManager
