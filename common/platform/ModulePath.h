#pragma once

#include <string>

namespace Korvane::Platform {

// The outcome of looking up the file of the module (executable or shared library) that holds
// a code address. Error fields carry errno values.
struct ModulePathLookup {
    int moduleError = 0;    // non-zero: no module holds the address; the main program was used
    int fileNameError = 0;  // non-zero: the module's file could not be named; path is empty
    std::string path;       // absolute
};

ModulePathLookup lookUpModulePath(const void* address);

}  // namespace Korvane::Platform
