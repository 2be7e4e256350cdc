#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Korvane::Test {

// Polls until the file exists and returns its contents; nothing if it has not appeared after
// a deadline generous enough for a loaded machine. Writers should create the file under
// another name and rename it, so it never shows up half written.
std::optional<std::string> waitForFile(const std::filesystem::path& path);

}  // namespace Korvane::Test
