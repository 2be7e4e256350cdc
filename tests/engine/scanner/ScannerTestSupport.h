#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test::ScannerTests {

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Machine-wide folders under root/, the home folder at home/, and no registry file.
class IsolatedFolders {
public:
    IsolatedFolders()
        : root_("KORVANE_FOLDER_ROOT", (dir_ / "root").string()),
          home_("HOME", (dir_ / "home").string()),
          xdg_("XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()),
          registry_("KORVANE_REGISTRY_FILE", std::nullopt) {}

    const TempDir& dir() const { return dir_; }
    std::string root() const { return (dir_ / "root").string(); }
    std::string home() const { return (dir_ / "home").string(); }

private:
    TempDir dir_;
    ScopedEnv root_;
    ScopedEnv home_;
    ScopedEnv xdg_;
    ScopedEnv registry_;
};

}  // namespace Korvane::Test::ScannerTests

namespace Korvane::Test::ScannerTests {

// Writes the file as a new one, creating its folders first. (Truncating an existing file makes
// the file system flush it on close, which is slow on a busy machine.)
inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    writeFileBytes(file, bytes);
}

}  // namespace Korvane::Test::ScannerTests
