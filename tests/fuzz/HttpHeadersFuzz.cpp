// The header values the HTTP engine reads itself: a 206's Content-Range, a 416's total and the
// file name a Content-Disposition suggests. Each result must hold what its reader promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/network/ContentDisposition.h"
#include "updatemanager/src/network/ContentRange.h"

namespace {

using namespace Korvane::UpdateManager;

void checkRange(std::string_view value) {
    const auto range = parseContentRange(value);
    if (range && (range->first < 0 || range->last < range->first ||
                  (range->total && *range->total <= range->last))) {
        std::abort();
    }
}

void checkUnsatisfiedTotal(std::string_view value) {
    const std::size_t slash = value.rfind('/');
    if (slash != std::string_view::npos) {
        leadingUnsigned(value.substr(slash + 1));
    }
}

void checkDisposition(const std::string& value) {
    const auto extension = dispositionExtension(value);
    if (extension && (extension->empty() || extension->front() != '.' ||
                      value.find(*extension) == std::string::npos)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value = Korvane::Fuzz::textOf(data, size);
    checkRange(value);
    checkUnsatisfiedTotal(value);
    checkDisposition(std::string(value));
    return 0;
}
