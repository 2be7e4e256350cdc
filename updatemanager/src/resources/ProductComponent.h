#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// One separately downloaded part of a product's release, as the resources server lists it.
struct ProductComponent {
    std::string permalink;  // download URL
    std::string checksum;
    std::string hash;
    std::string kind;
    std::uint64_t size = 0;  // bytes
};

}  // namespace Korvane::UpdateManager
