/*
 * Finds an XDG user directory by reading the XDG_<name>_DIR lines of user-dirs.dirs, taken from
 * $XDG_CONFIG_HOME when it is absolute and from ~/.config otherwise. userDirectory passes every
 * line to parseLine, which accepts only quoted values that are absolute or that begin with $HOME,
 * and expands $HOME from the given home. The last valid line for the key wins; no file, no
 * matching line, or a $HOME value with no home gives nothing.
 */
#include "common/platform/UserDirectory.h"

#include <fstream>

#include "common/platform/Environment.h"

namespace Korvane::Platform {

namespace {

// Only this exact spelling is expanded; "${HOME}" and "~" are not.
constexpr std::string_view kHomeVariable = "$HOME";

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// The quoted value up to the closing quote, with backslash escapes resolved.
std::optional<std::string> unquote(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            return value;
        }
        // A backslash takes the next character literally, so \" does not end the value.
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
        }
        value.push_back(c);
    }
    return std::nullopt;  // no closing quote
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// One line of the form XDG_<NAME>_DIR="$HOME/..." or XDG_<NAME>_DIR="/...".
std::optional<std::string> parseLine(std::string_view line, std::string_view key,
                                     const std::optional<std::string>& home) {
    skipBlanks(line);
    if (!consume(line, key)) {
        return std::nullopt;
    }
    skipBlanks(line);
    if (!consume(line, "=")) {
        return std::nullopt;
    }
    skipBlanks(line);
    if (!consume(line, "\"")) {
        return std::nullopt;
    }
    // Text after the closing quote is ignored.
    std::optional<std::string> value = unquote(line);
    if (!value) {
        return std::nullopt;
    }
    std::string_view rest = *value;
    if (consume(rest, kHomeVariable)) {
        // "$HOME" must stand alone or be followed by '/'; e.g. home "/home/u/" with "$HOME/Music"
        // gives "/home/u/Music".
        if (!home || !(rest.empty() || rest.front() == '/')) {
            return std::nullopt;
        }
        return withoutTrailingSlashes(*home) + std::string(rest);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;  // neither $HOME-relative nor absolute
    }
    return std::move(*value);
}

std::optional<std::string> userDirsFile(const std::optional<std::string>& home) {
    // A relative XDG_CONFIG_HOME is ignored in favour of home.
    if (auto config = environmentValue("XDG_CONFIG_HOME"); config && config->front() == '/') {
        return withoutTrailingSlashes(*config) + "/user-dirs.dirs";
    }
    if (!home) {
        return std::nullopt;
    }
    return withoutTrailingSlashes(*home) + "/.config/user-dirs.dirs";
}

}  // namespace

std::optional<std::string> userDirectory(std::string_view name,
                                         const std::optional<std::string>& home) {
    const std::optional<std::string> file = userDirsFile(home);
    if (!file) {
        return std::nullopt;
    }
    // A file that cannot be opened reads no lines and so gives nothing.
    std::ifstream in(*file);
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        if (auto value = parseLine(line, key, home)) {
            found = std::move(value);
        }
    }
    return found;
}

}  // namespace Korvane::Platform
