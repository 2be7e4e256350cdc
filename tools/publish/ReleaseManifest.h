#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvane::Publish {

// One file a release hands out: its installer (or zip) or one of its components.
struct ReleaseFile {
    std::filesystem::path source;  // canonical, inside the catalog
    std::string name;              // the name it is published under
    std::string kind;              // components only
    std::string hash;              // components only
};

// A release as its manifest describes it, checked on its own.
struct ReleaseManifest {
    std::filesystem::path manifest;  // where it was read from
    std::string sku;
    std::string productId;  // empty: none
    std::string name;       // the product's name, the SKU when the manifest gives none
    std::string type;
    std::string platform;
    std::string version;
    std::uint64_t versionNumber = 0;  // ParseVersion(version), never 0
    std::string channel;              // empty: the default channel
    ReleaseFile installer;
    std::vector<ReleaseFile> components;
    boost::property_tree::ptree passedOn;  // members the reply carries as written
};

// Why a manifest cannot be published; the text is the reason alone.
class ManifestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The release's installer first, then its components.
std::vector<std::reference_wrapper<const ReleaseFile>> FilesOf(const ReleaseManifest& release);

// Reads the manifest and checks what can be checked without the others; throws ManifestRefused.
// `catalog` is the catalog folder's canonical path: every file must lie below it.
ReleaseManifest ReadReleaseManifest(const std::filesystem::path& manifest,
                                    const std::filesystem::path& catalog);

}  // namespace Korvane::Publish
