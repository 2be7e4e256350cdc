#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Korvane::Test {

// Writes `bytes` as the whole content of `file` (created or replaced); throws on failure.
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);
// The whole content of `file`; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& file);

}  // namespace Korvane::Test
