#pragma once

#include <string>

#include "common/CSingleton.h"

namespace Korvane {

// Where the system keeps its shared files, and the name of the running module. Filled once at
// construction (which logs what it found on the channel "description") and read-only after,
// so any thread may read it.
class Resources : public CSingleton<Resources> {
public:
    Resources();
    ~Resources() override = default;

    // A copy of resourcesFolder; logs an error first when it is empty.
    std::string getResourcesFolder() const;

    const std::string programDataPath;  // without trailing separators; empty when not found
    const std::string productName;      // module file name without folder and extension
    const std::string resourcesFolder;  // nothing sets it yet
};

}  // namespace Korvane
