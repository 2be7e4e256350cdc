#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/ReleaseManifest.h"

namespace Korvane::Publish {

// Where each part of a published site lives. Paths are relative: those of the web root's
// content to kWebRoot, the others to the site folder.
inline constexpr const char* kWebRoot = "www";
inline constexpr const char* kNginxConfigFile = "nginx-site.conf";

// One reply file of the site: the newest release of one product, platform and channel.
struct PlannedReply {
    std::filesystem::path requestPath;  // what the engine asks for
    std::filesystem::path path;         // where the file lies below the web root
    std::string channel;                // empty: the default channel
    std::size_t release;                // index into the releases planned for
};

// files/<sku>/<version>/<name>
std::filesystem::path PublishedFilePath(const ReleaseManifest& release, const ReleaseFile& file);

// The named channels of the releases, sorted, each once.
std::vector<std::string> NamedChannels(const std::vector<ReleaseManifest>& releases);

// For every type, SKU and platform: the default channel's newest release, and for every named
// channel of the catalog the newest of that channel's releases and the default channel's, so a
// channel never lags behind the default one. Each reply is planned under the SKU and, when the
// release has one, under its product id too. Sorted by product, platform, then channel.
std::vector<PlannedReply> PlanReplies(const std::vector<ReleaseManifest>& releases);

}  // namespace Korvane::Publish
