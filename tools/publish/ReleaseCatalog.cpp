/*
 * Reads a catalog folder's release manifests in sorted path order and decides, one manifest at a
 * time, which of them can be published together. Each manifest is first read and checked on its
 * own. CatalogRules then compares it with the releases already accepted. Only if it passes is it
 * recorded, so later manifests are compared with it too. A manifest that fails either step goes
 * into the refusals with its reason and shapes nothing after it, so of two clashing manifests the
 * first in path order is kept.
 */
#include "tools/publish/ReleaseCatalog.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <tuple>

#include "tools/publish/SiteLayout.h"

namespace Korvane::Publish {

namespace {

namespace fs = std::filesystem;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Collects every regular *.json file at any depth. Sorting the full paths fixes which of two
// clashing manifests comes first, e.g. a/x.json before b/x.json.
std::vector<fs::path> findManifests(const fs::path& catalog) {
    std::vector<fs::path> manifests;
    for (const auto& entry : fs::recursive_directory_iterator(catalog)) {
        if (entry.path().extension() == ".json" && entry.is_regular_file()) {
            manifests.push_back(entry.path());
        }
    }
    std::sort(manifests.begin(), manifests.end());
    return manifests;
}

bool haveSameBytes(const fs::path& a, const fs::path& b) {
    // Files of different sizes cannot match, so only equal sizes are read. With equal sizes, the
    // three-iterator std::equal reads both streams to the same length.
    if (fs::file_size(a) != fs::file_size(b)) {
        return false;
    }
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second));
}

// Folds only the ASCII letters A to Z and leaves every other byte as it is, whatever the locale.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// What a release may not share with the releases kept before it.
class CatalogRules {
public:
    // Throws ManifestRefused; records nothing then.
    void check(const ReleaseManifest& release) const {
        checkDuplicate(release);
        checkIdentifiers(release);
        checkChannel(release);
        checkFiles(release);
    }

    // Each map is filled by emplace, which leaves an existing entry alone. A passing release only
    // repeats keys whose values agree with its own: e.g. a second release of SKU "abc" finds
    // (type, "abc") -> "abc" already there, and a repeated file path keeps its first source.
    void record(const ReleaseManifest& release) {
        releases_.emplace(releaseKey(release), release.manifest);
        ids_.emplace(std::make_pair(release.type, release.sku), release.sku);
        if (!release.productId.empty()) {
            ids_.emplace(std::make_pair(release.type, release.productId), release.sku);
        }
        if (!release.channel.empty()) {
            channels_.emplace(lowerCase(release.channel), release.channel);
        }
        for (const ReleaseFile& file : FilesOf(release)) {
            files_.emplace(PublishedFilePath(release, file), Source{file.source, release.manifest});
        }
    }

private:
    using ReleaseKey =
        std::tuple<std::string, std::string, std::string, std::string, std::uint64_t>;
    using IdKey = std::pair<std::string, std::string>;  // type, SKU or product id
    struct Source {
        fs::path file;
        fs::path manifest;
    };

    // The version is compared as its parsed number, so two spellings that parse to the same number
    // count as the same version.
    static ReleaseKey releaseKey(const ReleaseManifest& release) {
        return {release.type, release.sku, release.platform, release.channel,
                release.versionNumber};
    }

    void checkDuplicate(const ReleaseManifest& release) const {
        const auto found = releases_.find(releaseKey(release));
        if (found != releases_.end()) {
            throw ManifestRefused("duplicate of " + found->second.string() +
                                  ": same product, platform, channel and version");
        }
    }

    // The SKU and the product id are both names in the request path, so each may stand for one
    // product only.
    void checkIdentifiers(const ReleaseManifest& release) const {
        // Both names are looked up under the release's type and must map to this release's SKU.
        // Example: a kept release of type "app" with SKU "a" and product id "b" recorded (app, a)
        // -> a and (app, b) -> a. A new "app" release with SKU "b" finds (app, b) -> a and is
        // refused. An empty product id is skipped.
        for (const std::string& id : {release.sku, release.productId}) {
            const auto found = ids_.find({release.type, id});
            if (!id.empty() && found != ids_.end() && found->second != release.sku) {
                throw ManifestRefused(inQuotes(id) + " already names product " +
                                      inQuotes(found->second) + " of type " +
                                      inQuotes(release.type));
            }
        }
    }

    // nginx matches the header against its map without regard to case.
    void checkChannel(const ReleaseManifest& release) const {
        // An empty channel is never recorded, so the default channel never finds anything here.
        // "Beta" after "beta" is refused, while a repeat of "beta" passes.
        const auto found = channels_.find(lowerCase(release.channel));
        if (found != channels_.end() && found->second != release.channel) {
            throw ManifestRefused("channel " + inQuotes(release.channel) +
                                  " differs only in case from channel " + inQuotes(found->second) +
                                  ": nginx would not tell them apart");
        }
    }

    // Releases of one SKU and version share a folder of the site; a file published there twice
    // must be the same both times.
    void checkFiles(const ReleaseManifest& release) const {
        for (const ReleaseFile& file : FilesOf(release)) {
            const fs::path published = PublishedFilePath(release, file);
            // The published path holds only SKU, version and file name, so releases for different
            // platforms of one version meet here. The same source path needs no reading; a
            // different source must match byte for byte.
            const auto found = files_.find(published);
            if (found != files_.end() && found->second.file != file.source &&
                !haveSameBytes(found->second.file, file.source)) {
                throw ManifestRefused("file " + inQuotes(file.name) + " differs from the one " +
                                      found->second.manifest.string() + " publishes at " +
                                      published.generic_string());
            }
        }
    }

    std::map<ReleaseKey, fs::path> releases_;
    std::map<IdKey, std::string> ids_;
    std::map<std::string, std::string> channels_;  // lower case -> as first written
    // Keyed by published path; holds the first source seen there and the manifest that brought it,
    // which refusals name.
    std::map<fs::path, Source> files_;
};

}  // namespace

CatalogReading ReadReleaseCatalog(const fs::path& catalog) {
    if (!fs::is_directory(catalog)) {
        throw std::runtime_error("the catalog " + catalog.string() + " is not a folder");
    }
    // The canonical root is what the manifest reader compares file paths against, so a catalog
    // given by a relative path or through a symbolic link still contains its files.
    const fs::path root = fs::canonical(catalog);
    CatalogReading reading;
    CatalogRules rules;
    for (const fs::path& manifest : findManifests(catalog)) {
        try {
            ReleaseManifest release = ReadReleaseManifest(manifest, root);
            rules.check(release);
            rules.record(release);
            reading.releases.push_back(std::move(release));
        } catch (const ManifestRefused& refused) {
            reading.refusals.push_back(manifest.string() + ": " + refused.what());
        } catch (const fs::filesystem_error& error) {
            reading.refusals.push_back(manifest.string() + ": " + error.what());
        }
    }
    return reading;
}

}  // namespace Korvane::Publish
