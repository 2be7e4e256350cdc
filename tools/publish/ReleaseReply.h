#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tools/publish/ReleaseManifest.h"

namespace Korvane::Publish {

// What the site holds of one published file, measured on the published copy.
struct PublishedFile {
    std::uint64_t size = 0;
    std::string checksum;   // MD5, lower-case hex, as the engine computes it
    std::string sha256;     // lower-case hex
    std::string signature;  // base64 Ed25519 signature of the release and this file; "": none
};

// Published files by their path below the web root (see PublishedFilePath).
using PublishedFiles = std::map<std::filesystem::path, PublishedFile>;

// The reply the engine reads for `release`: {"resources":[element]}. `baseUrl` has no trailing
// "/"; every file of the release must be in `published`. All values are texts, as in every tree
// the engine reads: it takes the size from the text.
boost::property_tree::ptree ReleaseReply(const ReleaseManifest& release, const std::string& baseUrl,
                                         const PublishedFiles& published);

}  // namespace Korvane::Publish
