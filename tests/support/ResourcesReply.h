#pragma once

#include <string>

namespace Korvane::Test {

// The resources server's reply for the product "SKU", version 2.4.1, whose installer is at url;
// members (without braces) are added to its element, e.g. R"("size":"10","checksum":"...")".
std::string skuReleaseReply(const std::string& url, const std::string& members = "");

}  // namespace Korvane::Test
