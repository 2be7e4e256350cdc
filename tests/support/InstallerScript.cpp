#include "tests/support/InstallerScript.h"

#include <fstream>

#include "tests/support/FileBytes.h"

namespace Korvane::Test {

void writeInstallerScript(const std::filesystem::path& script, const std::filesystem::path& record,
                          const std::string& then) {
    const std::string target = shellQuoted(record.string());
    const std::string partial = shellQuoted(record.string() + ".partial");
    // One "[word]" a line, so empty words and blanks stay visible.
    writeFileBytes(script, "#!/bin/sh\nfor word in \"$@\"; do printf '[%s]\\n' \"$word\"; done > " +
                               partial + " && mv " + partial + " " + target + "\n" + then + "\n");
    std::filesystem::permissions(
        script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::optional<std::vector<std::string>> recordedWords(const std::filesystem::path& record) {
    std::ifstream file(record);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (std::string line; std::getline(file, line);) {
        words.push_back(line.size() >= 2 ? line.substr(1, line.size() - 2) : line);
    }
    return words;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace Korvane::Test
