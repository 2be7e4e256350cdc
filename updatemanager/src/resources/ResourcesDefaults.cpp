/*
 * Returns the resources server fixed at build time by KORVANE_DEFAULT_SERVER; building without
 * that macro fails.
 */
#include "updatemanager/src/resources/ResourcesDefaults.h"

#ifndef KORVANE_DEFAULT_SERVER
#error "KORVANE_DEFAULT_SERVER is set by updatemanager/CMakeLists.txt"
#endif

namespace Korvane::UpdateManager {

std::string_view DefaultResourcesServer() {
    return KORVANE_DEFAULT_SERVER;
}

}  // namespace Korvane::UpdateManager
