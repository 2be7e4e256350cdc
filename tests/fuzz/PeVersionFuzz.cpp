// An executable on disk whose version the scanner reads from its PE version resource.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/FileVersion.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = Korvane::Fuzz::fuzzFolder() / "program.exe";
    Korvane::Fuzz::rewriteFile(file, Korvane::Fuzz::textOf(data, size));
    std::string version;
    Korvane::getFileVersion(file.string(), version);
    return 0;
}
