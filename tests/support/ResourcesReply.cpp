/*
 * Builds the JSON text by concatenation, inserting url as given and adding members after a comma
 * only when it is non-empty.
 */
#include "tests/support/ResourcesReply.h"

namespace Korvane::Test {

std::string skuReleaseReply(const std::string& url, const std::string& members) {
    return R"({"resources":[{"product_sku":"SKU","name":"Product","permalink":")" + url +
           R"(","version":"2.4.1","resources_site_link":"http://x")" +
           (members.empty() ? "" : "," + members) + "}]}";
}

}  // namespace Korvane::Test
