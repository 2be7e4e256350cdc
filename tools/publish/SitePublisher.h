#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/ReleaseManifest.h"
#include "tools/publish/ReleaseSigner.h"

namespace Korvane::Publish {

struct SiteSettings {
    std::filesystem::path out;             // absolute
    std::string baseUrl;                   // where the web root is served, without a trailing "/"
    std::string listen;                    // nginx "listen" address
    std::filesystem::path tlsCertificate;  // absolute; empty with tlsKey: plain HTTP
    std::filesystem::path tlsKey;
    std::optional<ReleaseSigner> signer;  // none: the files are published without signatures
};

// Throws std::runtime_error when a site may not be put at `out`: it lies inside the catalog or
// holds it, is not a folder, or is a folder holding something other than an earlier site.
void CheckSiteFolder(const std::filesystem::path& out, const std::filesystem::path& catalog);

// Writes the whole site of `releases` beside settings.out and then puts it there, replacing
// an earlier site whole. Answers one line per published reply. Throws std::exception; out is
// then as it was.
std::vector<std::string> PublishSite(const std::vector<ReleaseManifest>& releases,
                                     const SiteSettings& settings);

}  // namespace Korvane::Publish
