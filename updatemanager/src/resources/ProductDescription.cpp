/*
 * Reads one product's entry from the resources server's reply into a ProductDescription.
 * AddResourceServerInfo first checks that the entry names this product and reads the required
 * members into locals. It then overwrites the fields, derives the 64-bit flag and the SKU/major
 * pair, and rebuilds the component list. The helpers above turn sizes, digests and versions into
 * values and throw only where a member is required. A missing required member or a bad required
 * size throws a ptree_error, which the method catches, logs on "description" and turns into false.
 */
#include "updatemanager/src/resources/ProductDescription.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "common/CLog.h"
#include "common/Resources.h"
#include "updatemanager/src/resources/ReleaseNotesPage.h"
#include "updatemanager/src/scanner/Version.h"

namespace Korvane::UpdateManager {

namespace {

namespace pt = boost::property_tree;

constexpr const char* kChannel = "description";
constexpr const char* kWhere = "Korvane::UpdateManager::ProductDescription::AddResourceServerInfo";

// Plain decimal digits only: from_chars takes no sign or white space and never wraps "-1".
std::optional<std::uint64_t> readDecimalSize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both an empty text and trailing characters are refused: "12" gives 12, while "12a" gives
    // nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string optionalDigest(const pt::ptree& element) {
    const auto member = element.get_child_optional("sha256");
    if (!member) {
        return {};
    }
    // Only a plain value with text is kept as given. A member with child nodes, such as a JSON
    // object or array, or one with empty text, becomes kUnreadableDigest.
    return member->empty() && !member->data().empty() ? member->data() : kUnreadableDigest;
}

std::uint64_t optionalSize(const pt::ptree& element) {
    const auto member = element.get_child_optional("size");
    // An absent or unreadable size gives 0 instead of failing the element.
    return member ? readDecimalSize(member->data()).value_or(0) : 0;
}

std::uint64_t requiredSize(const pt::ptree& node) {
    const std::string& text = node.get_child("size").data();
    if (const auto value = readDecimalSize(text)) {
        return *value;
    }
    // ptree_bad_data derives from ptree_error, so a bad component size fails the whole
    // AddResourceServerInfo call rather than skipping that component.
    throw pt::ptree_bad_data("conversion of data to type \"std::uint64_t\" failed", text);
}

// The integer a version text starts with: leading white space and a sign are allowed and reading
// stops at the first non-digit. Written by hand because std::stoi throws on texts without digits
// or out of range, and such a version must only give 0 here.
std::int32_t leadingInteger(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) {
        return 0;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    // Magnitudes up to 2^31 are kept so that "-2147483648" still fits. Exactly 2^31 is refused
    // below when no minus sign is present, and anything larger returns 0 at once: "99999999999"
    // gives 0.
    constexpr std::int64_t kMagnitudeLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kMagnitudeLimit) {
            return 0;
        }
    }
    // For example, " -12rc" gives -12, "+7" gives 7, and "rc1" gives 0.
    if (!anyDigit || (!negative && magnitude == kMagnitudeLimit)) {
        return 0;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t majorNumber(const std::string& version) {
    // Only the text before the first dot counts: "7.1.3" gives 7. With no dot, find returns npos
    // and the whole text is read.
    return leadingInteger(std::string_view(version).substr(0, version.find('.')));
}

bool isUsableComponent(const ProductComponent& component) {
    // A component with any of these texts empty, or of kind "kvx", is dropped silently instead of
    // failing the element.
    return !component.permalink.empty() && !component.checksum.empty() && !component.hash.empty() &&
           !component.kind.empty() && component.kind != "kvx";
}

}  // namespace

bool ProductDescription::AddResourceServerInfo(const pt::ptree& element) {
    try {
        const auto sku = element.get<std::string>("product_sku");
        const auto productId = element.get<std::string>("product_id", std::string());
        // Either the SKU or the product id may identify the product; a mismatch returns before any
        // field is touched.
        if (key.id != sku && key.id != productId) {
            return false;
        }
        // Up to the first field write, required members are only read into locals, so a missing
        // one leaves the description unchanged. An existing name is kept, and in that case the
        // server's name is not required.
        const std::string newName = name.empty() ? element.get<std::string>("name") : name;
        const auto newPermalink = element.get<std::string>("permalink");
        const auto version = element.get<std::string>("version");

        auto productPage = element.get<std::string>("links.product_page.href", std::string());
        const auto faq = element.get<std::string>("links.faq_page.href", std::string());
        const auto buy = element.get<std::string>("links.buy.href", std::string());
        const auto resources =
            element.get<std::string>("links.product_resources.href", std::string());
        // resources_site_link is required only when links.product_page.href is absent or empty.
        if (productPage.empty()) {
            productPage = element.get<std::string>("resources_site_link");
        }

        const auto notes = element.get<std::string>("release_notes_html", std::string());
        std::string notesUrl;
        // The page is written before the components are read, so it stays on disk even if a later
        // required member makes the call return false.
        if (!notes.empty()) {
            notesUrl =
                WriteReleaseNotesPage(Resources::instance()->getResourcesFolder(), key, notes);
        }

        platformMinVersion = element.get<std::string>("platform_min_version", std::string());
        platformMaxVersion = element.get<std::string>("platform_max_version", std::string());
        platformDisplayVersion =
            element.get<std::string>("platform_display_version", std::string());

        const std::string first64BitVersion = GetProperty("first_64bit_only");
        // A true 64bit_only property marks the release as 64-bit. So does a set first_64bit_only
        // whose parsed version is not above this release's.
        isSixtyFourBit = GetBoolProperty("64bit_only") ||
                         (!first64BitVersion.empty() &&
                          ParseVersion(first64BitVersion) <= ParseVersion(version));
        // " 64 bit" is appended only when the display text does not already mention 64.
        if (isSixtyFourBit && platformDisplayVersion.find("64") == std::string::npos) {
            platformDisplayVersion += " 64 bit";
        }

        size = optionalSize(element);
        checksum = element.get<std::string>("checksum", std::string());
        sha256 = optionalDigest(element);
        signature = element.get<std::string>("signature", std::string());

        name = newName;
        permalink = newPermalink;
        latestVersion = version;
        productPageUrl = productPage;
        buyUrl = buy;
        releaseNotesUrl = notesUrl;
        productResourcesUrl = resources;
        faqUrl = faq;

        // For example, version "7.1.3" gives the pair (sku, 7), and a version without leading
        // digits gives (sku, 0).
        skuMajor = {sku, majorNumber(version)};

        // The list is cleared before parsing. A bad component midway therefore leaves only the
        // usable components read before it.
        components.clear();
        if (const auto list = element.get_child_optional("components")) {
            for (const auto& [unnamed, node] : *list) {
                ProductComponent component;
                component.checksum = node.get<std::string>("checksum");
                component.kind = node.get<std::string>("kind");
                component.hash = node.get<std::string>("hash");
                component.size = requiredSize(node);
                component.permalink = node.get<std::string>("permalink");
                component.sha256 = optionalDigest(node);
                component.signature = node.get<std::string>("signature", std::string());
                if (isUsableComponent(component)) {
                    components.push_back(std::move(component));
                }
            }
        }
        return true;
    } catch (const pt::ptree_error& error) {
        KLOG(CLog::Error, kChannel, kWhere << "Parse error: " << error.what());
        return false;
    }
}

}  // namespace Korvane::UpdateManager
