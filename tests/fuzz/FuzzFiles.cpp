/*
 * Gives a fuzzing process one isolated temporary folder, points the environment into it on first
 * use, and replaces input files inside it.
 */
#include "tests/fuzz/FuzzFiles.h"

#include <stdlib.h>

#include <memory>
#include <system_error>

#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace Korvane::Fuzz {

namespace {

// Creates home/.config and root before exporting them, so code that reads these variables finds
// existing folders.
std::unique_ptr<Test::TempDir> isolatedFolder() {
    auto folder = std::make_unique<Test::TempDir>();
    const std::filesystem::path home = folder->path() / "home";
    const std::filesystem::path root = folder->path() / "root";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(root);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("KORVANE_FOLDER_ROOT", root.c_str(), 1);
    ::unsetenv("KORVANE_LOG");
    ::unsetenv("KORVANE_REGISTRY_FILE");
    return folder;
}

}  // namespace

const std::filesystem::path& fuzzFolder() {
    // The function-local static makes the folder and sets the variables once. The TempDir then
    // lives until static destruction at exit.
    static const std::unique_ptr<Test::TempDir> folder = isolatedFolder();
    return folder->path();
}

void rewriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ignored;
    // The error_code overload keeps a missing file, as on the first run, from throwing.
    std::filesystem::remove(file, ignored);
    Test::writeFileBytes(file, bytes);
}

}  // namespace Korvane::Fuzz
