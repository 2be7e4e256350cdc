/*
 * Finds the file that holds this code by passing the address of this very function to the platform
 * module lookup. Each non-zero error code is printed on standard error.
 */
#include "common/DyLibPath.h"

#include <cstdio>

#include "common/platform/ModulePath.h"

namespace Korvane {

std::string GetDyLibFullPath() {
    Platform::ModulePathLookup lookup =
        Platform::lookUpModulePath(reinterpret_cast<const void*>(&GetDyLibFullPath));
    // A module error alone still returns a path: the lookup has fallen back to the main program.
    if (lookup.moduleError != 0) {
        std::fprintf(stderr, "GetModuleHandle returned %d\n", lookup.moduleError);
    }
    if (lookup.fileNameError != 0) {
        std::fprintf(stderr, "GetModuleFileNameA returned %d\n", lookup.fileNameError);
        return {};
    }
    return std::move(lookup.path);
}

}  // namespace Korvane
