#pragma once

#include <compare>
#include <string>

namespace Korvane::UpdateManager {

// Identifies a product everywhere in the engine. Ordered by id, then type, as byte strings.
struct ProductKey {
    std::string id;             // the SKU, or the numeric product id in decimal
    std::string type = "soft";  // product kind; the resources request is made per type

    ProductKey() = default;
    ProductKey(std::string id, std::string type) : id(std::move(id)), type(std::move(type)) {}

    friend auto operator<=>(const ProductKey&, const ProductKey&) = default;
};

}  // namespace Korvane::UpdateManager
