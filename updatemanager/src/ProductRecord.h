#pragma once

#include <memory>

#include "updatemanager/src/Installer.h"
#include "updatemanager/src/download/BackgroundDownloader.h"
#include "updatemanager/src/resources/ProductDescription.h"

namespace Korvane::UpdateManager {

// Everything the engine holds about one product: what this machine and the resources server
// know of it, its installer state, and its download job. Lives in the engine's map for the
// engine's whole life, so the install thread may keep a pointer to its Installer.
struct ProductRecord {
    ProductDescription description;
    Installer installer;
    std::shared_ptr<BackgroundDownloader> downloader = std::make_shared<BackgroundDownloader>();
};

}  // namespace Korvane::UpdateManager
