/*
 * Parses the KORVANE_LOG text into a default level and per-channel levels, and decides on colour
 * from the terminal and NO_COLOR. Levels are the indexes of a fixed name table, so a name and its
 * digit give the same number.
 */
#include "common/LogSettings.h"

#include <array>
#include <cstdlib>

#include "common/platform/Environment.h"
#include "common/platform/Terminal.h"

namespace {

// The position of each name is its level number: "debug" is 0 and "assert" is 6.
constexpr std::array<std::string_view, 7> kLevelNames = {"debug", "info",   "notice", "warning",
                                                         "error", "except", "assert"};

// Only spaces and tabs are stripped. A text made only of blanks becomes empty.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view logLevelName(int level) {
    return level >= 0 && level < static_cast<int>(kLevelNames.size()) ? kLevelNames[level] : "";
}

// Names must match exactly and are case-sensitive. Digits are accepted only as one character from
// '0' to '6', so "7" and "03" give nothing.
std::optional<int> parseLogLevel(std::string_view text) {
    text = trim(text);
    for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
        if (text == kLevelNames[i]) {
            return static_cast<int>(i);
        }
    }
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') {
        return text[0] - '0';
    }
    return std::nullopt;
}

// Items are handled left to right, so a later item overrides an earlier one for the same target.
// Items that do not parse are skipped without a message. Output is switched on only by a valid
// item. For example, "info, web:debug,bogus" gives default level 1, channel web at 0, and
// consoleOutput true.
LogSettings LogSettings::parse(std::string_view text) {
    LogSettings settings;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        // When no comma is left, the last item has just been taken and the loop ends.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);

        const auto colon = item.find(':');
        if (colon == std::string_view::npos) {
            if (const auto level = parseLogLevel(item)) {
                settings.defaultLevel = level;
                settings.consoleOutput = true;
            }
            continue;
        }
        const std::string_view channel = trim(item.substr(0, colon));
        // The text after the first colon is the level, so "web:" or "a:b:c" yields no level and is
        // skipped.
        const auto level = parseLogLevel(item.substr(colon + 1));
        if (!channel.empty() && level) {
            settings.channels[std::string(channel)] = *level;
            settings.consoleOutput = true;
        }
    }
    return settings;
}

// A missing KORVANE_LOG keeps every default. Colour is still decided, whatever consoleOutput is.
LogSettings LogSettings::fromEnvironment() {
    const char* text = std::getenv("KORVANE_LOG");
    LogSettings settings = text ? parse(text) : LogSettings{};
    // environmentValue treats an empty NO_COLOR as unset, so only a non-empty value turns colour
    // off.
    settings.colour = Korvane::Platform::standardOutputIsTerminal() &&
                      !Korvane::Platform::environmentValue("NO_COLOR");
    return settings;
}
