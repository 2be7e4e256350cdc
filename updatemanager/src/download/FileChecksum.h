#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Korvane::UpdateManager {

// MD5 of the file's bytes as 32 lower-case hex digits; "" when the file is missing or unreadable.
std::string ComputeFileChecksum(const std::filesystem::path& path);

// The file's size, or 0 when it is missing or its size cannot be read.
std::int64_t FileSizeOrZero(const std::filesystem::path& path);

}  // namespace Korvane::UpdateManager
