#include "common/platform/StartDetached.h"

#include "common/platform/SpawnChild.h"

namespace Korvane::Platform {

// A detached child leads a session of its own; nobody waits for it.
bool startDetached(const std::string& programPath, const std::vector<std::string>& argv) {
    return spawnChild(programPath, argv, true).has_value();
}

}  // namespace Korvane::Platform
