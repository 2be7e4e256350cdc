/*
 * Gives a process its argument words. They come either from the kernel's record of its own command
 * line or by splitting one Windows-style command-line text: the program name first, then arguments
 * separated by spaces and tabs.
 */
#include "common/platform/CommandLineWords.h"

#include <fstream>
#include <iterator>

namespace Korvane::Platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program name has no escapes: quotes only switch quoting on and off.
std::string takeProgramName(std::string_view text, std::size_t& pos) {
    std::string word;
    bool inQuotes = false;
    // A blank inside quotes is part of the name. Quotes are dropped and never nest.
    while (pos < text.size() && (inQuotes || !isBlank(text[pos]))) {
        if (text[pos] == '"') {
            inQuotes = !inQuotes;
        } else {
            word += text[pos];
        }
        ++pos;
    }
    return word;
}

// Backslashes are counted in runs, because their meaning depends on whether a quote follows. The
// word ends at an unquoted blank or at the end of the text.
std::string takeArgument(std::string_view text, std::size_t& pos) {
    std::string word;
    bool inQuotes = false;
    while (pos < text.size()) {
        std::size_t backslashes = 0;
        while (pos < text.size() && text[pos] == '\\') {
            ++backslashes;
            ++pos;
        }
        if (pos < text.size() && text[pos] == '"') {
            // Before a quote, each pair of backslashes yields one backslash. An odd leftover
            // escapes the quote itself. For example, a\\\"b becomes a\"b.
            word.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                word += '"';
            } else if (inQuotes && pos + 1 < text.size() && text[pos + 1] == '"') {
                word += '"';
                ++pos;
            } else {
                inQuotes = !inQuotes;
            }
            ++pos;
            continue;
        }
        // Backslashes that are not followed by a quote are kept as written.
        word.append(backslashes, '\\');
        if (pos == text.size() || (!inQuotes && isBlank(text[pos]))) {
            break;
        }
        word += text[pos++];
    }
    return word;
}

}  // namespace

// The kernel separates the words with NUL bytes.
std::vector<std::string> readOwnCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file) {
        return {};
    }
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every word, an empty one included, ends with a null byte.
    std::vector<std::string> words;
    std::size_t start = 0;
    // Bytes after the last NUL form no word.
    for (std::size_t end = raw.find('\0'); end != std::string::npos; end = raw.find('\0', start)) {
        words.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    if (!words.empty()) {
        // The first word is the program's own path, and it is dropped.
        words.erase(words.begin());
    }
    return words;
}

std::vector<std::string> splitWindowsCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    // The program-name word is always present, even for an empty text.
    words.push_back(takeProgramName(text, pos));
    while (true) {
        // Blanks between words are skipped. Trailing blanks end the list without adding an empty
        // word.
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        if (pos == text.size()) {
            return words;
        }
        words.push_back(takeArgument(text, pos));
    }
}

}  // namespace Korvane::Platform
