#pragma once

#include <string>
#include <vector>

namespace Korvane {

// The Ed25519 public keys (PEM) this build of the updater requires releases to be signed with;
// chosen when the program is built, none by default.
std::vector<std::string> BuiltInReleaseKeys();

}  // namespace Korvane
