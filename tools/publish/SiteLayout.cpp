/*
 * Decides which reply files a site holds and where published files lie. PlanReplies groups
 * releases by type, SKU and platform. For the default channel and each named channel, it picks the
 * newest eligible release of each group. It then plans that reply under every identifier of the
 * release.
 */
#include "tools/publish/SiteLayout.h"

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace Korvane::Publish {

namespace {

namespace fs = std::filesystem;

using ProductPlatform = std::tuple<std::string, std::string, std::string>;  // type, SKU, platform

std::map<ProductPlatform, std::vector<std::size_t>> groupByProduct(
    const std::vector<ReleaseManifest>& releases) {
    std::map<ProductPlatform, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < releases.size(); ++i) {
        const ReleaseManifest& release = releases[i];
        // Indices rather than copies, so planned replies can point back into `releases`; within a
        // group they stay in manifest order.
        groups[{release.type, release.sku, release.platform}].push_back(i);
    }
    return groups;
}

// The newest of the group's releases in `channel` or in the default channel. On a tie (the same
// version in both) the channel's own release wins.
std::optional<std::size_t> newestFor(const std::vector<ReleaseManifest>& releases,
                                     const std::vector<std::size_t>& group,
                                     const std::string& channel) {
    std::optional<std::size_t> newest;
    for (const std::size_t i : group) {
        const ReleaseManifest& release = releases[i];
        // Default-channel releases are eligible for every channel; releases of another named
        // channel are skipped. Example: with 1.2 in the default channel and 1.3 in "beta", "beta"
        // gets 1.3 and the default gets 1.2. With only 1.2 in the default channel, "beta" gets 1.2
        // as well.
        if (!release.channel.empty() && release.channel != channel) {
            continue;
        }
        if (!newest || release.versionNumber > releases[*newest].versionNumber ||
            (release.versionNumber == releases[*newest].versionNumber &&
             release.channel == channel)) {
            newest = i;
        }
    }
    return newest;
}

void planUnderEveryId(const ReleaseManifest& release, std::size_t index, const std::string& channel,
                      std::vector<PlannedReply>& plan) {
    std::vector<std::string> ids{release.sku};
    // A product id equal to the SKU would plan the same file twice, so it is added only when it
    // differs.
    if (!release.productId.empty() && release.productId != release.sku) {
        ids.push_back(release.productId);
    }
    for (const std::string& id : ids) {
        const fs::path request =
            fs::path("api") / "resources" / release.type / id / release.platform / "latest";
        // Example: type "app", SKU "abc" and platform "win" in channel "beta" give
        // channels/beta/api/resources/app/abc/win/latest; the default channel has no channels/beta
        // prefix.
        const fs::path path = channel.empty() ? request : fs::path("channels") / channel / request;
        plan.push_back({request, path, channel, index});
    }
}

}  // namespace

fs::path PublishedFilePath(const ReleaseManifest& release, const ReleaseFile& file) {
    return fs::path("files") / release.sku / release.version / file.name;
}

std::vector<std::string> NamedChannels(const std::vector<ReleaseManifest>& releases) {
    std::set<std::string> channels;
    for (const ReleaseManifest& release : releases) {
        if (!release.channel.empty()) {
            channels.insert(release.channel);
        }
    }
    return {channels.begin(), channels.end()};
}

std::vector<PlannedReply> PlanReplies(const std::vector<ReleaseManifest>& releases) {
    std::vector<std::string> channels = NamedChannels(releases);
    // The empty channel goes first, so each group's default reply is planned before its named
    // channels.
    channels.insert(channels.begin(), std::string());
    std::vector<PlannedReply> plan;
    for (const auto& [product, group] : groupByProduct(releases)) {
        for (const std::string& channel : channels) {
            if (const auto newest = newestFor(releases, group, channel)) {
                planUnderEveryId(releases[*newest], *newest, channel, plan);
            }
        }
    }
    return plan;
}

}  // namespace Korvane::Publish
