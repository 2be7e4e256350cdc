/*
 * Maps each ProductStatus value to its display text, one array entry per value in the enum's
 * order.
 */
#include "updatemanager/src/ProductStatus.h"

#include <array>

namespace Korvane::UpdateManager {

const char* StatusText(int status) {
    static constexpr std::array<const char*, 16> kTexts = {
        "unknown",
        "up-to-date",
        "update needed",
        "waiting for other downloads",
        "download in progress",
        "download paused",
        "download interrupted",
        "download error",
        "installer available",
        "installer start",
        "install in progress",
        "install complete",
        "uninstaller start",
        "uninstall in progress",
        "uninstall complete",
        "error",
    };
    // Values outside 0 to 15 would index past the array; -1 and 16 both get the fallback text.
    if (status < 0 || status >= static_cast<int>(kTexts.size())) {
        return "<error state unknown>";
    }
    return kTexts[static_cast<std::size_t>(status)];
}

}  // namespace Korvane::UpdateManager
