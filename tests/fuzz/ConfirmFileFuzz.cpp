// A confirm file as found on disk beside a downloaded file: the check of the recorded size and
// the recorded extension.
#include <cstdint>
#include <filesystem>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/download/ConfirmFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path& downloadedFile() {
    static const fs::path file = [] {
        const fs::path folder = Korvane::Fuzz::fuzzFolder() / "downloads";
        fs::create_directories(folder);
        Korvane::Fuzz::rewriteFile(folder / "setup.exe", "abc");
        return folder / "setup.exe";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Korvane::UpdateManager;
    const fs::path& file = downloadedFile();
    const fs::path confirm = ConfirmFilePath(file);
    Korvane::Fuzz::rewriteFile(confirm, Korvane::Fuzz::textOf(data, size));
    ConfirmedExtension(file);
    CheckConfirmFile(file.string(), confirm.string());
    return 0;
}
