#pragma once

#include <string_view>

namespace Korvane::UpdateManager {

// Name of the request header that carries the release affinity to the resources server.
inline constexpr std::string_view kAffinityHeaderName = "Api-Affinity";

// The resources server used when the command line names none; chosen at build time.
std::string_view DefaultResourcesServer();

}  // namespace Korvane::UpdateManager
