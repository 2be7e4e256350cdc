/*
 * Resolves product placeholders by stripping the brackets from each token and matching the inner
 * name against the product's name, key and properties.
 */
#include "updatemanager/src/scanner/ProductPlaceholders.h"

#include <optional>

#include "updatemanager/src/scanner/AngleTokens.h"

namespace Korvane::UpdateManager {

namespace {

std::optional<std::string> placeholderValue(const std::string& token, const ProductInfo& info) {
    if (token == "name") {
        return info.name;
    }
    if (token == "sku" || token == "product_id") {
        return info.key.id;
    }
    if (token == "type") {
        return info.key.type;
    }
    // The fixed names are checked first, so a property called "name" or "type" is never used; a
    // property present more than once is skipped.
    if (info.properties.count(token) == 1) {
        return info.properties.find(token)->second.data();
    }
    return std::nullopt;
}

}  // namespace

std::string ExpandProductPlaceholders(const std::string& text, const ProductInfo& info) {
    return ReplaceAngleTokens(text, [&info](std::string_view token) {
        // Every token handed over starts with "<" and ends with ">", so it is at least two bytes
        // and the subtraction cannot wrap.
        return placeholderValue(std::string(token.substr(1, token.size() - 2)), info);
    });
}

}  // namespace Korvane::UpdateManager
