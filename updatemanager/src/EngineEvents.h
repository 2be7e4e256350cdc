#pragma once

#include "updatemanager/src/scanner/ProductKey.h"

namespace Korvane::UpdateManager {

// The product list changed (after a refresh of installers).
struct ProductListChangedEvent {};

// One product's record changed.
struct ProductChangedEvent {
    ProductKey key;
};

// progress: the download's overall fraction while it runs; 100.0 in the event that reports
// completion.
struct DownloadProgressEvent {
    ProductKey key;
    double progress = 0.0;
    bool completed = false;
    bool interrupted = false;
};

struct InstallFinishedEvent {
    ProductKey key;
    bool success = false;
    bool uninstall = false;
};

}  // namespace Korvane::UpdateManager
