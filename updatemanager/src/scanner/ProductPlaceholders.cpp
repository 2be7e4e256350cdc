#include "updatemanager/src/scanner/ProductPlaceholders.h"

#include <optional>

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
    if (info.properties.count(token) == 1) {
        return info.properties.find(token)->second.data();
    }
    return std::nullopt;
}

}  // namespace

std::string ExpandProductPlaceholders(const std::string& text, const ProductInfo& info) {
    std::string result = text;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = result.find('<', position);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = result.find('>', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string token = result.substr(open + 1, close - open - 1);
        if (const auto value = placeholderValue(token, info)) {
            result.replace(open, close - open + 1, *value);
            position = open + value->size();
        } else {
            position = close + 1;
        }
    }
    return result;
}

}  // namespace Korvane::UpdateManager
