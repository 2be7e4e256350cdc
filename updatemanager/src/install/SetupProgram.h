#pragma once

#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Installers and uninstallers are setup programs: started with the switches of a silent run
// and judged by their exit code only.

// The argument vector a Windows setup program would have received: the quoted path, then
// "/VERYSILENT" "/NORESTART" when silent, then extraArguments (several switches in one text)
// when not empty, joined by single spaces and split again by the Windows C runtime's rules.
std::vector<std::string> SetupProgramWords(const std::string& path, bool silent,
                                           const std::string& extraArguments);

// Gives the owner execute permission (a download has none), starts path with those words and
// waits for it. True when it started and exited normally with code 0. Blocks for the whole run.
bool RunSetupProgram(const std::string& path, bool silent, const std::string& extraArguments);

}  // namespace Korvane::UpdateManager
