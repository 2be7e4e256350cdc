#pragma once

#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// server + "/api/resources/" + type + "/" + ids joined by ";" + ("/" + platform when not empty)
// + "/" + lastSegment. Nothing is escaped: the parts are used exactly as given.
std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& ids, const std::string& platform,
                              const std::string& lastSegment);

}  // namespace Korvane::UpdateManager
