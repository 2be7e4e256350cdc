#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// How the logger starts: output off unless KORVANE_LOG asks for it.
// KORVANE_LOG holds comma-separated items: a level for every channel ("debug") or a level
// for one channel ("web:debug"). Levels are names ("info") or digits 0 to 6.
// Colours only reach a terminal, and not even there when NO_COLOR is set and not empty
// (no-color.org): escapes would litter files and pipes.
struct LogSettings {
    bool consoleOutput = false;
    bool colour = false;                               // warnings and errors coloured
    std::optional<int> defaultLevel;                   // for channels not named
    std::map<std::string, int, std::less<>> channels;  // levels set per channel

    static LogSettings parse(std::string_view text);
    static LogSettings fromEnvironment();
};

// The printed name of a level 0 to 6 ("debug" ... "assert").
std::string_view logLevelName(int level);

// The level of a printed name or digit ("warning", "3"), or nothing.
std::optional<int> parseLogLevel(std::string_view text);
