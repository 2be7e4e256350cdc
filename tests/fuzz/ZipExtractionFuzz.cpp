// A zip archive as an install runner extracts it. After every input nothing may have landed
// outside the destination: every path of the fuzzing folder outside it is one that was there
// before, and the sentinel folder beside the destination stays empty.
#include <Poco/Exception.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/install/ZipExtraction.h"

namespace {

namespace fs = std::filesystem;

// The destination sits a few levels down, so that names climbing out of it still land inside
// the fuzzing folder, where they are seen.
struct Layout {
    fs::path archive;
    fs::path destination;
    fs::path sentinel;
    std::set<fs::path> expected;  // every path outside the destination
};

std::set<fs::path> treeOutside(const fs::path& root, const fs::path& destination) {
    std::set<fs::path> paths;
    std::error_code error;
    for (auto at = fs::recursive_directory_iterator(root, error);
         !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
        if (at->path() == destination) {
            at.disable_recursion_pending();
        }
        paths.insert(at->path());
    }
    return paths;
}

const Layout& layout() {
    static const Layout made = [] {
        const fs::path& root = Korvane::Fuzz::fuzzFolder();
        Layout layout;
        layout.archive = root / "zip" / "archive.zip";
        layout.destination = root / "zip" / "a" / "b" / "c" / "destination";
        layout.sentinel = root / "zip" / "a" / "b" / "c" / "sentinel";
        fs::create_directories(layout.destination);
        fs::create_directories(layout.sentinel);
        Korvane::Fuzz::rewriteFile(layout.archive, "");
        layout.expected = treeOutside(root, layout.destination);
        return layout;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Layout& paths = layout();
    Korvane::Fuzz::rewriteFile(paths.archive, Korvane::Fuzz::textOf(data, size));
    try {
        Korvane::UpdateManager::ExtractZipArchive(paths.archive, paths.destination);
    } catch (const Poco::Exception&) {
        // A damaged archive: the install runner reports the exception and fails.
    }
    if (treeOutside(Korvane::Fuzz::fuzzFolder(), paths.destination) != paths.expected ||
        !fs::is_empty(paths.sentinel)) {
        std::abort();
    }
    fs::remove_all(paths.destination);
    fs::create_directory(paths.destination);
    return 0;
}
