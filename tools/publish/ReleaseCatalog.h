#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/ReleaseManifest.h"

namespace Korvane::Publish {

struct CatalogReading {
    std::vector<ReleaseManifest> releases;  // in manifest order
    std::vector<std::string> refusals;      // "<manifest>: <reason>", one per refused manifest
};

// Reads every *.json file below `catalog` as a release manifest, in sorted path order so that
// the same catalog always gives the same site, and keeps the ones that can be published beside
// the earlier ones. Throws std::runtime_error when the catalog folder itself cannot be read.
CatalogReading ReadReleaseCatalog(const std::filesystem::path& catalog);

}  // namespace Korvane::Publish
