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
    std::string sha256;      // see ProductDescription::sha256
    std::string signature;   // base64; "" when the server gave none
};

}  // namespace Korvane::UpdateManager
