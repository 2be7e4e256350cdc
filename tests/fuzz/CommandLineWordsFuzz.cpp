// A command line as a Windows program receives it: split into words, then read as the updater's
// own options with the relaunch words after "--".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "common/platform/CommandLineWords.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words =
        Korvane::Platform::splitWindowsCommandLine(Korvane::Fuzz::textOf(data, size));
    std::size_t letters = 0;
    for (const std::string& word : words) {
        letters += word.size();
    }
    // There is always a program name, and no word invents letters.
    if (words.empty() || letters > size) {
        std::abort();
    }
    Korvane::Updater::RelaunchState relaunch;
    Korvane::Updater::ParseCommandWords(words, relaunch);
    return 0;
}
