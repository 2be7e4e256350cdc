#pragma once

#include <filesystem>
#include <string_view>

namespace Korvane::Test {

// Writes `bytes` as the whole content of `file` (created or replaced); throws on failure.
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace Korvane::Test
