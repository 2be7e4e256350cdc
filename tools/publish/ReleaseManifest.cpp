/*
 * Turns one manifest's JSON into a ReleaseManifest and checks everything that needs no other
 * manifest, throwing ManifestRefused with a reason at the first failure. ReadReleaseManifest reads
 * the text members and requires each name that becomes part of a request path to be a reachable
 * segment. It also requires the version to parse. Then it resolves the installer and component
 * files relative to the manifest's folder, accepting them only inside the catalog. Members listed
 * in kPassedOnMembers are copied unchanged for the reply.
 */
#include "tools/publish/ReleaseManifest.h"

#include <optional>
#include <set>

#include "tools/publish/PathSegment.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/scanner/Version.h"

namespace Korvane::Publish {

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// Copied into the reply with whatever structure they hold; members neither listed here nor read
// below are not carried over.
constexpr const char* kPassedOnMembers[] = {"links", "release_notes_html", "platform_min_version",
                                            "platform_max_version", "platform_display_version"};

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Parse errors become refusals, so the catalog reader records them against this manifest; the line
// is added only when the parser reports one.
pt::ptree readJson(const fs::path& manifest) {
    try {
        return UpdateManager::JsonReader::readFile(manifest);
    } catch (const pt::json_parser::json_parser_error& error) {
        const std::string where =
            error.line() > 0 ? " at line " + std::to_string(error.line()) : std::string();
        throw ManifestRefused("unreadable JSON: " + error.message() + where);
    }
}

// An object or array where a text belongs would otherwise read as an empty text and slip by.
std::optional<std::string> textMember(const pt::ptree& tree, const std::string& name,
                                      const std::string& label) {
    // The '\0' separator makes the name a single key, so a name containing a dot is not read as a
    // nested path. Absence gives nullopt, so callers can tell a missing member from an empty one.
    const auto member = tree.get_child_optional(pt::ptree::path_type(name, '\0'));
    if (!member) {
        return std::nullopt;
    }
    if (!member->empty()) {
        throw ManifestRefused(label + "member " + inQuotes(name) + " must be a text");
    }
    return member->data();
}

// Missing and empty are refused alike. A given `label` ends in a space, e.g. "component 2 ", so
// messages read "component 2 required member ...".
std::string requiredText(const pt::ptree& tree, const std::string& name,
                         const std::string& label = {}) {
    const std::optional<std::string> text = textMember(tree, name, label);
    if (!text || text->empty()) {
        throw ManifestRefused(label + "required member " + inQuotes(name) + " is missing or empty");
    }
    return *text;
}

void requireReachable(const std::string& what, const std::string& text) {
    if (!IsReachableSegment(text)) {
        throw ManifestRefused(what + " " + inQuotes(text) +
                              " is not a path segment the engine would reach: only letters, "
                              "digits, \".\", \"_\" and \"-\" are allowed, and not \".\" or "
                              "\"..\" alone");
    }
}

bool isInside(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// `label` names the file in messages: "file" or "component 2 file".
ReleaseFile findFile(const std::string& label, const std::string& written, const fs::path& folder,
                     const fs::path& catalog) {
    const fs::path given(written);
    // Only the file name is published, so only it must be a reachable segment. Folders in
    // `written` may be named anything as long as they stay inside the catalog.
    requireReachable(label + " name", given.filename().string());
    // `written` is relative to the manifest's folder; an absolute one replaces that folder, and
    // the catalog check below still applies.
    const fs::path path = folder / given;
    // Symbolic links and ".." are resolved first, so neither leads out unnoticed.
    if (!isInside(catalog, fs::weakly_canonical(path))) {
        throw ManifestRefused(label + " " + inQuotes(written) + " lies outside the catalog folder");
    }
    // weakly_canonical also works on a missing file, so containment is checked first and existence
    // is only reported for paths inside the catalog.
    if (!fs::exists(path)) {
        throw ManifestRefused(label + " " + inQuotes(written) + " does not exist");
    }
    const fs::path source = fs::canonical(path);
    if (!fs::is_regular_file(source)) {
        throw ManifestRefused(label + " " + inQuotes(written) + " is not a regular file");
    }
    return {source, given.filename().string(), {}, {}};
}

std::vector<ReleaseFile> readComponents(const pt::ptree& tree, const fs::path& folder,
                                        const fs::path& catalog) {
    const auto list = tree.get_child_optional("components");
    if (!list) {
        return {};
    }
    if (!list->data().empty()) {
        throw ManifestRefused("member \"components\" must be an array");
    }
    std::vector<ReleaseFile> components;
    // A JSON array reads as children with empty keys, so an object's named keys are refused here,
    // just as a text value is refused above. Components are numbered from 1 in messages.
    for (const auto& [key, node] : *list) {
        const std::string label = "component " + std::to_string(components.size() + 1) + " ";
        if (!key.empty()) {
            throw ManifestRefused("member \"components\" must be an array");
        }
        const std::string file = requiredText(node, "file", label);
        ReleaseFile component = findFile(label + "file", file, folder, catalog);
        component.kind = requiredText(node, "kind", label);
        component.hash = requiredText(node, "hash", label);
        components.push_back(std::move(component));
    }
    return components;
}

// All files of a release share one folder on the site.
void requireDistinctNames(const ReleaseManifest& release) {
    std::set<std::string> names;
    for (const ReleaseFile& file : FilesOf(release)) {
        // Example: an installer "setup.zip" and a component given as "parts/setup.zip" both
        // publish as "setup.zip", so the manifest is refused.
        if (!names.insert(file.name).second) {
            throw ManifestRefused("two files of the release are named " + inQuotes(file.name));
        }
    }
}

}  // namespace

// Holds references into `release`, so the list must not outlive it.
std::vector<std::reference_wrapper<const ReleaseFile>> FilesOf(const ReleaseManifest& release) {
    std::vector<std::reference_wrapper<const ReleaseFile>> files{release.installer};
    files.insert(files.end(), release.components.begin(), release.components.end());
    return files;
}

ReleaseManifest ReadReleaseManifest(const fs::path& manifest, const fs::path& catalog) {
    const pt::ptree tree = readJson(manifest);
    ReleaseManifest release;
    release.manifest = manifest;
    // All required members are read before any is validated, so a missing member is reported ahead
    // of a badly formed one.
    release.sku = requiredText(tree, "product_sku");
    release.type = requiredText(tree, "type");
    release.platform = requiredText(tree, "platform");
    release.version = requiredText(tree, "version");
    const std::string file = requiredText(tree, "file");
    release.productId = textMember(tree, "product_id", {}).value_or("");
    release.name = textMember(tree, "name", {}).value_or("");
    if (release.name.empty()) {
        release.name = release.sku;
    }
    release.channel = textMember(tree, "channel", {}).value_or("");

    requireReachable("product_sku", release.sku);
    if (!release.productId.empty()) {
        requireReachable("product_id", release.productId);
    }
    requireReachable("type", release.type);
    requireReachable("platform", release.platform);
    if (!release.channel.empty()) {
        requireReachable("channel", release.channel);
    }
    requireReachable("version", release.version);
    // A result of 0 is treated as unreadable, so every kept release has a nonzero number for
    // duplicate checks and for choosing the newest.
    release.versionNumber = UpdateManager::ParseVersion(release.version);
    if (release.versionNumber == 0) {
        throw ManifestRefused("version " + inQuotes(release.version) +
                              " is not a version the engine can read");
    }

    // The installer and component paths are resolved from this folder, not from the catalog root.
    const fs::path folder = manifest.parent_path();
    release.installer = findFile("file", file, folder, catalog);
    release.components = readComponents(tree, folder, catalog);
    requireDistinctNames(release);

    // Members are copied in this list's order, not the manifest's; absent ones are left out.
    for (const char* member : kPassedOnMembers) {
        if (const auto node = tree.get_child_optional(member)) {
            release.passedOn.add_child(member, *node);
        }
    }
    return release;
}

}  // namespace Korvane::Publish
