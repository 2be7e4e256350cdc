/*
 * Builds a resources request URL by plain concatenation. For example, server "S", type "soft", ids
 * {"1","2"}, platform "win" and last segment "x" give "S/api/resources/soft/1;2/win/x"; an empty
 * platform drops its segment, and an empty id list leaves "//".
 */
#include "updatemanager/src/resources/ResourcesUrl.h"

#include <boost/algorithm/string/join.hpp>

namespace Korvane::UpdateManager {

std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& ids, const std::string& platform,
                              const std::string& lastSegment) {
    std::string url = server + "/api/resources/" + type + "/" + boost::algorithm::join(ids, ";");
    if (!platform.empty()) {
        url += "/" + platform;
    }
    return url + "/" + lastSegment;
}

}  // namespace Korvane::UpdateManager
