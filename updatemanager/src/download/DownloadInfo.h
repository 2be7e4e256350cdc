#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// One file to download.
struct DownloadInfo {
    std::string url;
    std::string path;               // UTF-8; the file's final name, written in place
    std::string checksum;           // expected MD5, lower-case hex; empty: not checked
    std::string sha256;             // expected SHA-256 as the server gave it; empty: not checked
    std::string sku;                // of the release the file belongs to, for its signature
    std::string version;            // of that release
    std::string signature;          // base64; checked only when release keys are built in
    std::int64_t expectedSize = 0;  // from the product description; for progress only
    std::int64_t currentSize = 0;   // bytes the caller believes are already in the file
    std::string name;               // component name; empty for a single installer file
};

}  // namespace Korvane::UpdateManager
