#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Test {

// A /bin/sh stand-in for an installer or uninstaller: it records the words it was given after
// its own path into `record` (written under another name and renamed, so a waiting test never
// reads half of it), then runs the shell commands `then`, such as "exit 3". The file is written
// without execute permission, as a download arrives.
void writeInstallerScript(const std::filesystem::path& script, const std::filesystem::path& record,
                          const std::string& then = "exit 0");

// The words a script recorded; nothing when there is no record (it did not run).
std::optional<std::vector<std::string>> recordedWords(const std::filesystem::path& record);

// text in single quotes for the shell.
std::string shellQuoted(const std::string& text);

}  // namespace Korvane::Test
