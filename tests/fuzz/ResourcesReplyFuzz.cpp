// A resources server's reply: the engine's JSON reader, then every element of "resources" into a
// description of the product it names, as the engine fills its products' descriptions.
#include <algorithm>
#include <boost/property_tree/json_parser/error.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/resources/ProductDescription.h"

namespace {

using Korvane::UpdateManager::ProductDescription;
using Korvane::UpdateManager::ProductKey;
namespace JsonReader = Korvane::UpdateManager::JsonReader;

// An element matches the description whose key is its SKU; a scanner property makes the 64-bit
// rule compare the reply's version too.
ProductDescription describedProduct(const boost::property_tree::ptree& element) {
    ProductDescription description;
    description.key = ProductKey(element.get("product_sku", std::string("1234")), "soft");
    description.properties.put("first_64bit_only", "2.0");
    return description;
}

// A release notes page may only be written inside the resources folder; it is removed so that
// pages do not pile up over millions of inputs.
void removeNotesPage(const ProductDescription& description) {
    constexpr std::string_view kScheme = "file://";
    const std::string& url = description.releaseNotesUrl;
    if (url.empty()) {
        return;
    }
    const std::filesystem::path page = url.substr(kScheme.size());
    const std::filesystem::path root = Korvane::Fuzz::fuzzFolder();
    if (url.rfind(kScheme, 0) != 0 ||
        std::mismatch(root.begin(), root.end(), page.begin(), page.end()).first != root.end()) {
        std::abort();
    }
    std::filesystem::remove(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Korvane::Fuzz::fuzzFolder();
    boost::property_tree::ptree reply;
    try {
        reply = JsonReader::parse(Korvane::Fuzz::textOf(data, size));
    } catch (const boost::property_tree::json_parser::json_parser_error&) {
        return 0;
    }
    const auto resources = reply.get_child_optional("resources");
    if (!resources) {
        return 0;
    }
    for (const auto& [unnamed, element] : *resources) {
        ProductDescription description = describedProduct(element);
        description.AddResourceServerInfo(element);
        removeNotesPage(description);
    }
    return 0;
}
