// A URL as the command line or a redirect's Location gives it, written to the log: its password
// must never be written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/network/UrlForLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Korvane::UpdateManager;
    const std::string_view url = Korvane::Fuzz::textOf(data, size);
    urlForLog(url);
    withoutPassword(std::string("Error connecting to ") + std::string(url), url);
    return 0;
}
