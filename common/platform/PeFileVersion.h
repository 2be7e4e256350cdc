#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Korvane::Platform {

// The file version held in the fixed file information of a PE image's version resource.
struct PeFileVersion {
    std::uint32_t mostSignificant = 0;   // major word, minor word
    std::uint32_t leastSignificant = 0;  // build word, revision word
};

// Reads the version straight from the file's bytes, so it works on Windows images from any
// system. nullopt for a missing file, a file that is not a PE image, a malformed image, or an
// image without a version resource or without fixed file information. Reads only the few
// structures it needs, each bounded by the file's size.
std::optional<PeFileVersion> readPeFileVersion(const std::filesystem::path& file);

}  // namespace Korvane::Platform
