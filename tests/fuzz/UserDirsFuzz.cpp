// The user's user-dirs.dirs file, where the downloads and the desktop folders are looked up; read
// with and without a home folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/platform/UserDirectory.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Korvane::Platform::userDirectory;
    static const std::string home = (Korvane::Fuzz::fuzzFolder() / "home").string();
    static const std::filesystem::path file =
        Korvane::Fuzz::fuzzFolder() / "home" / ".config" / "user-dirs.dirs";
    Korvane::Fuzz::rewriteFile(file, Korvane::Fuzz::textOf(data, size));
    for (const char* name : {"DOWNLOAD", "DESKTOP"}) {
        // A folder found is absolute: "$HOME/..." or "/...".
        for (const auto& found : {userDirectory(name, home), userDirectory(name, std::nullopt)}) {
            if (found && (found->empty() || found->front() != '/')) {
                std::abort();
            }
        }
    }
    return 0;
}
