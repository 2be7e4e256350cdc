#pragma once

#include <sstream>
#include <string>

#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::Test {

// Reads what Perform left to read, the way every caller does.
inline std::string readBody(UpdateManager::WebRequest& request) {
    std::ostringstream out;
    if (request.ok) {
        while (request.CanRead()) {
            request.ReadChunk(out);
        }
    }
    return out.str();
}

}  // namespace Korvane::Test
