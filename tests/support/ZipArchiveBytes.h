#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::Test {

// One entry of a crafted archive. The name is written as it is, so it may hold ".." parts or
// an absolute path; a name ending in '/' is a folder.
struct ZipEntry {
    std::string name;
    std::string data;                  // a symbolic link's data is its target
    std::uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a link, S_IFDIR | 0755 a folder
};

// The bytes of a zip archive made "on Unix" that holds the entries stored (not compressed),
// with the modes in their external attributes, as a zip tool would write them.
std::string zipArchiveBytes(const std::vector<ZipEntry>& entries);

}  // namespace Korvane::Test
