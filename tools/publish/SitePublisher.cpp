/*
 * Builds a complete site in a staging folder and puts it in place only after every part has been
 * written. PublishSite copies each release file once under the web root, measures it and, when a
 * signer is set, signs the copy. It then writes one reply per planned reply from those facts and
 * writes the nginx configuration last. An exception anywhere stops it before putInPlace.
 * CheckSiteFolder refuses an output folder that overlaps the catalog or holds anything but an
 * earlier site.
 */
#include "tools/publish/SitePublisher.h"

#include <boost/property_tree/json_parser.hpp>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/publish/NginxSiteConfig.h"
#include "tools/publish/ReleaseReply.h"
#include "tools/publish/SiteLayout.h"
#include "tools/publish/StagedFolder.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/download/ReleaseKeys.h"

namespace Korvane::Publish {

namespace {

namespace fs = std::filesystem;

bool isInsideOrSame(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool isEarlierSite(const fs::path& folder) {
    // An earlier site is recognised by its web root folder and configuration file alone; an empty
    // folder is accepted too.
    return fs::is_empty(folder) ||
           (fs::is_directory(folder / kWebRoot) && fs::is_regular_file(folder / kNginxConfigFile));
}

// Through streams rather than fs::copy_file, which would give the copy the catalog file's
// modes; the web server must be able to read it whatever they were.
void copyFile(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    // An empty source is not streamed, because inserting a stream buffer that yields no characters
    // sets failbit on `out` and would report a failed copy.
    if (in && out && in.peek() != std::ifstream::traits_type::eof()) {
        out << in.rdbuf();
    }
    // Closing flushes, so a write error shows up in the check below.
    out.close();
    if (!in || !out) {
        throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
    }
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The digests come from the copy, so that they vouch for the bytes the site serves.
PublishedFile publishFile(const fs::path& source, const fs::path& copy) {
    fs::create_directories(copy.parent_path());
    copyFile(source, copy);
    UpdateManager::FileDigests digests = UpdateManager::ComputeFileDigests(copy, true);
    if (digests.md5.empty() || digests.sha256.empty()) {
        throw std::runtime_error("cannot read back " + copy.string());
    }
    // The size is also taken from the copy; the caller fills in the signature when a signer is
    // set.
    return {fs::file_size(copy), std::move(digests.md5), std::move(digests.sha256), {}};
}

std::string signatureOf(const ReleaseSigner& signer, const ReleaseManifest& release,
                        const PublishedFile& file) {
    // The signed text is built from the SKU, the version, the copy's size and its SHA-256, the
    // same values the reply carries for the file.
    return signer.Sign(UpdateManager::SignedReleaseText(
        release.sku, release.version, static_cast<std::int64_t>(file.size), file.sha256));
}

// Each file once, however many releases share it: they share its SKU and version too.
PublishedFiles publishFiles(const std::vector<ReleaseManifest>& releases, const fs::path& webRoot,
                            const std::optional<ReleaseSigner>& signer) {
    PublishedFiles published;
    for (const ReleaseManifest& release : releases) {
        for (const ReleaseFile& file : FilesOf(release)) {
            const fs::path path = PublishedFilePath(release, file);
            // A path already published is skipped. Releases sharing it have the same SKU and
            // version, and the catalog reader has already required their bytes to match, so the
            // first release's signature fits them all.
            if (published.count(path) == 0) {
                PublishedFile facts = publishFile(file.source, webRoot / path);
                if (signer) {
                    facts.signature = signatureOf(*signer, release, facts);
                }
                published.emplace(path, std::move(facts));
            }
        }
    }
    return published;
}

std::string replyText(const ReleaseManifest& release, const std::string& baseUrl,
                      const PublishedFiles& published) {
    std::ostringstream text;
    boost::property_tree::write_json(text, ReleaseReply(release, baseUrl, published));
    return text.str();
}

std::string publishedLine(const ReleaseManifest& release, const PlannedReply& reply) {
    const std::string channel =
        reply.channel.empty() ? "default channel" : "channel " + reply.channel;
    return "published " + release.sku + " " + release.version + " (" + channel + ") -> " +
           reply.requestPath.generic_string();
}

}  // namespace

void CheckSiteFolder(const fs::path& out, const fs::path& catalog) {
    // weakly_canonical accepts folders that do not exist yet and resolves the parts that do, so
    // the overlap check compares where the folders really are.
    const fs::path site = fs::weakly_canonical(out);
    const fs::path releases = fs::weakly_canonical(catalog);
    // Checked both ways: --out inside the catalog and the catalog inside --out are both refused,
    // and so are equal paths, whose relative path is ".".
    if (isInsideOrSame(site, releases) || isInsideOrSame(releases, site)) {
        throw std::runtime_error("--out and --catalog must not lie inside one another");
    }
    // symlink_status counts a dangling link as present, so it reaches the check below and is
    // refused as no folder instead of being treated as absent.
    if (!fs::exists(fs::symlink_status(out))) {
        return;
    }
    if (!fs::is_directory(out)) {
        throw std::runtime_error("--out " + out.string() + " is not a folder");
    }
    // Publishing replaces the folder whole; it must not be anything else's.
    if (!isEarlierSite(out)) {
        throw std::runtime_error("--out " + out.string() +
                                 " holds something other than an earlier site; it stays as it is");
    }
}

std::vector<std::string> PublishSite(const std::vector<ReleaseManifest>& releases,
                                     const SiteSettings& settings) {
    StagedFolder staged(settings.out);
    const fs::path webRoot = staged.path() / kWebRoot;
    const PublishedFiles published = publishFiles(releases, webRoot, settings.signer);

    std::vector<std::string> lines;
    for (const PlannedReply& reply : PlanReplies(releases)) {
        const ReleaseManifest& release = releases.at(reply.release);
        writeText(webRoot / reply.path, replyText(release, settings.baseUrl, published));
        lines.push_back(publishedLine(release, reply));
    }
    // Makes the web root exist even when there is no release and no file was written.
    fs::create_directories(webRoot);
    // The configuration names where the site ends up, not where it is being written.
    const NginxSiteSettings nginx{settings.listen, settings.tlsCertificate, settings.tlsKey,
                                  settings.out / kWebRoot, NamedChannels(releases)};
    writeText(staged.path() / kNginxConfigFile, NginxSiteConfig(nginx));
    // Reached only when every file, every reply and the configuration were written; until then the
    // staged folder alone holds the work.
    staged.putInPlace();
    return lines;
}

}  // namespace Korvane::Publish
