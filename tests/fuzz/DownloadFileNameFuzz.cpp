// The name a download is stored under, made from the installer URL of the server's reply and the
// product id of the scanner file (the input's first line, then the URL). It must name a file
// inside the downloads folder: not empty, ".", "..", nor holding a "/" or a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/DownloadFileName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Korvane::Fuzz::textOf(data, size);
    const std::size_t newline = text.find('\n');
    const std::string productId(text.substr(0, newline));
    const std::string url(newline == std::string_view::npos ? std::string_view()
                                                            : text.substr(newline + 1));
    const std::string name = Korvane::UpdateManager::DownloadFileName(url, productId);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
