#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Korvane::Test {

// What a small PE image built for a test holds.
struct PeImageOptions {
    std::array<std::uint16_t, 4> fileVersion{1, 0, 0, 0};  // major, minor, build, revision
    bool pe32Plus = false;                                 // PE32+ (64-bit) instead of PE32
    bool versionResource = true;  // false: resources, but none of type RT_VERSION
    bool fixedFileInfo = true;    // false: the version block has no value (wValueLength 0)
    std::uint32_t fixedFileInfoSignature = 0xFEEF04BD;
};

// A minimal PE image: headers, one ".rsrc" section and a resource tree
// RT_ICON and RT_VERSION -> id 1 -> language 0x409 -> VS_VERSIONINFO. The image ends right
// after the version block (the section's file data is not padded), so cutting any byte off
// the end damages the version data.
std::string buildPeImage(const PeImageOptions& options = {});

// Builds the image and writes it to `file`.
void writePeImage(const std::filesystem::path& file, const PeImageOptions& options = {});

}  // namespace Korvane::Test
