#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "updatemanager/src/resources/ProductComponent.h"
#include "updatemanager/src/scanner/ProductInfo.h"

namespace Korvane::UpdateManager {

// Stands for a "sha256" member that holds no text; no file can match it.
inline constexpr const char* kUnreadableDigest = "(no text)";

// A product as this machine knows it plus what the resources server says about its latest
// release. A plain copyable value.
class ProductDescription : public ProductInfo {
public:
    ProductDescription() = default;
    ~ProductDescription() override = default;
    ProductDescription(const ProductDescription&) = default;
    ProductDescription& operator=(const ProductDescription&) = default;

    // Fills the server fields from one element of the server's reply. False when the element
    // names another product (nothing changes) or lacks a required member (logged; the fields
    // written before the failure keep their new values).
    bool AddResourceServerInfo(const boost::property_tree::ptree& element);

    std::string latestVersion;
    std::string permalink;  // installer download URL
    std::string productPageUrl;
    std::string releaseNotesUrl;  // "file://" URL of the written page, or empty
    std::string platformMinVersion;
    std::string platformMaxVersion;
    std::string platformDisplayVersion;
    bool isSixtyFourBit = false;
    std::string productResourcesUrl;
    std::string faqUrl;
    std::uint64_t size = 0;  // installer size in bytes
    std::string checksum;
    // The installer's SHA-256 as the server gave it: "" when absent, kUnreadableDigest when the
    // member holds no text, so that a value of the wrong form fails the check instead of
    // skipping it.
    std::string sha256;
    std::string signature;  // base64 Ed25519 signature of the release; "" when absent
    std::map<std::string, std::string> extraValues;
    std::string buyUrl;
    std::pair<std::string, std::int32_t> skuMajor{"", 0};  // SKU and major number of the version
    std::vector<ProductComponent> components;
};

}  // namespace Korvane::UpdateManager
