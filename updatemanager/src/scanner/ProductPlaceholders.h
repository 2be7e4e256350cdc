#pragma once

#include <string>

#include "updatemanager/src/scanner/ProductInfo.h"

namespace Korvane::UpdateManager {

// Replaces "<name>", "<sku>" / "<product_id>" (both the key's id), "<type>" and "<P>" for a
// property P that the product has exactly once. Other tokens and a "<" without a later ">"
// stay; inserted texts are not scanned again.
std::string ExpandProductPlaceholders(const std::string& text, const ProductInfo& info);

}  // namespace Korvane::UpdateManager
