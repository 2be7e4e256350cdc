/*
 * Reads the raw fixed version of a PE file and formats its four fields as dotted decimals. Each
 * field is a 16-bit half of the two 32-bit words.
 */
#include "common/FileVersion.h"

#include "common/platform/PeFileVersion.h"

namespace Korvane {

bool getFileVersion(const std::string& path, std::string& out) {
    const std::optional<Platform::PeFileVersion> version = Platform::readPeFileVersion(path);
    if (!version) {
        return false;
    }
    const unsigned major = (version->mostSignificant >> 16) & 0xFFu;
    const unsigned minor = version->mostSignificant & 0xFFu;
    const unsigned build = (version->leastSignificant >> 16) & 0xFFFFu;
    const unsigned revision = version->leastSignificant & 0xFFFFu;
    out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
          std::to_string(revision);
    return true;
}

}  // namespace Korvane
