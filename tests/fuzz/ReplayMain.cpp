// Runs a fuzz target without libFuzzer: every file of the folders (or the files) named on the
// command line goes once through LLVMFuzzerTestOneInput, in name order. The suite replays each
// target's corpus this way under every build, sanitizers included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

#include "tests/support/FileBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsOf(const fs::path& argument) {
    if (!fs::is_directory(argument)) {
        return {argument};
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argument)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!fs::exists(argv[i])) {
            std::cerr << "No such corpus: " << argv[i] << "\n";
            return 1;
        }
        for (const fs::path& input : inputsOf(argv[i])) {
            const std::string bytes = Korvane::Test::readFileBytes(input);
            // A copy of its own, so that reading past the input's end is caught as in libFuzzer.
            const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::cerr << "No input replayed\n";
        return 1;
    }
    std::cout << replayed << " inputs replayed\n";
    return 0;
}
