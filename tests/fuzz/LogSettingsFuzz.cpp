// KORVANE_LOG, the logger's settings from the environment: levels for every channel or for one.
#include <cstdint>
#include <cstdlib>

#include "common/LogSettings.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LogSettings settings = LogSettings::parse(Korvane::Fuzz::textOf(data, size));
    for (const auto& [channel, level] : settings.channels) {
        if (level < 0 || level > 6) {
            std::abort();
        }
        logLevelName(level);
    }
    if (settings.defaultLevel && (*settings.defaultLevel < 0 || *settings.defaultLevel > 6)) {
        std::abort();
    }
    return 0;
}
