#pragma once

#include <string>

namespace Korvane {

// The absolute path of the module (executable or shared library) that holds this code;
// empty when it cannot be found. Failures are reported on standard error.
std::string GetDyLibFullPath();

}  // namespace Korvane
