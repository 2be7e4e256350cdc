#pragma once

#include <string>

namespace Korvane {

// The file version of an executable's version resource as "A.B.C.D". Major and minor keep
// only their low 8 bits (0 to 255); build and revision keep all 16. On false (a missing file,
// not an executable image, no version resource) out is left unchanged.
bool getFileVersion(const std::string& path, std::string& out);

}  // namespace Korvane
