#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace Korvane::Fuzz {

// The folder one fuzzing process works in: made at the first call and removed at exit. The first
// call also points HOME, XDG_CONFIG_HOME and KORVANE_FOLDER_ROOT inside it and clears
// KORVANE_LOG and KORVANE_REGISTRY_FILE, so the code under test meets neither the real home nor
// the system folders, and logs nothing. Call it before anything reads those variables.
const std::filesystem::path& fuzzFolder();

// Writes `bytes` as a new file in place of `file`: truncating an existing file makes the file
// system flush it on close, which would cost more than the input's whole run.
void rewriteFile(const std::filesystem::path& file, std::string_view bytes);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace Korvane::Fuzz
