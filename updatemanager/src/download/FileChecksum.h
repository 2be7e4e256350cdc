#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "updatemanager/src/download/DigestPair.h"

namespace Korvane::UpdateManager {

// MD5 of the file's bytes as 32 lower-case hex digits; "" when the file is missing or unreadable.
std::string ComputeFileChecksum(const std::filesystem::path& path);

// The file's MD5 and, when asked for, its SHA-256, from one read of it; both "" when the file is
// missing or unreadable.
FileDigests ComputeFileDigests(const std::filesystem::path& path, bool withSha256);

// The file's size, or 0 when it is missing or its size cannot be read.
std::int64_t FileSizeOrZero(const std::filesystem::path& path);

}  // namespace Korvane::UpdateManager
