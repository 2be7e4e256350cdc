/*
 * Builds the JSON tree the engine reads for one release. A single element holds the release's
 * names and version, the installer's members, then the passed-on members, and a components array
 * when there are any. File facts are looked up in PublishedFiles by published path.
 */
#include "tools/publish/ReleaseReply.h"

#include "tools/publish/SiteLayout.h"

namespace Korvane::Publish {

namespace {

namespace pt = boost::property_tree;

// The members every published file carries, components adding their kind and hash.
void putFile(pt::ptree& node, const ReleaseManifest& release, const ReleaseFile& file,
             const std::string& baseUrl, const PublishedFiles& published) {
    const auto path = PublishedFilePath(release, file);
    // at() throws std::out_of_range when the file was not published, rather than writing empty
    // facts.
    const PublishedFile& facts = published.at(path);
    node.put("permalink", baseUrl + "/" + path.generic_string());
    node.put("size", std::to_string(facts.size));
    node.put("checksum", facts.checksum);
    node.put("sha256", facts.sha256);
    if (!facts.signature.empty()) {
        node.put("signature", facts.signature);
    }
}

pt::ptree componentList(const ReleaseManifest& release, const std::string& baseUrl,
                        const PublishedFiles& published) {
    pt::ptree list;
    for (const ReleaseFile& component : release.components) {
        pt::ptree node;
        putFile(node, release, component, baseUrl, published);
        node.put("hash", component.hash);
        node.put("kind", component.kind);
        // Empty keys make the tree serialize as a JSON array.
        list.push_back({"", node});
    }
    return list;
}

}  // namespace

pt::ptree ReleaseReply(const ReleaseManifest& release, const std::string& baseUrl,
                       const PublishedFiles& published) {
    pt::ptree element;
    element.put("product_sku", release.sku);
    if (!release.productId.empty()) {
        element.put("product_id", release.productId);
    }
    element.put("name", release.name);
    element.put("version", release.version);
    putFile(element, release, release.installer, baseUrl, published);
    element.put("resources_site_link", baseUrl + "/");
    for (const auto& [member, value] : release.passedOn) {
        element.add_child(member, value);
    }
    if (!release.components.empty()) {
        element.add_child("components", componentList(release, baseUrl, published));
    }

    // The element goes into a one-entry array under "resources".
    pt::ptree list;
    list.push_back({"", element});
    pt::ptree reply;
    reply.add_child("resources", list);
    return reply;
}

}  // namespace Korvane::Publish
