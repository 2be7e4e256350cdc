#include "updatemanager/src/install/SetupProgram.h"

#include <filesystem>
#include <system_error>

#include "common/platform/CommandLineWords.h"
#include "common/platform/RunAndWait.h"

namespace Korvane::UpdateManager {

namespace {

// A path that already starts or ends with a quote keeps it instead of getting a second one.
std::string quotedProgram(const std::string& path) {
    std::string text;
    if (!path.starts_with('"')) {
        text += '"';
    }
    text += path;
    if (!path.ends_with('"')) {
        text += '"';
    }
    return text;
}

// A failure here shows up as a program that cannot be started.
void giveOwnerExecutePermission(const std::string& path) {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ignored);
}

}  // namespace

std::vector<std::string> SetupProgramWords(const std::string& path, bool silent,
                                           const std::string& extraArguments) {
    std::string commandLine = quotedProgram(path);
    if (silent) {
        commandLine += " /VERYSILENT /NORESTART";
    }
    if (!extraArguments.empty()) {
        commandLine += " " + extraArguments;
    }
    return Platform::splitWindowsCommandLine(commandLine);
}

bool RunSetupProgram(const std::string& path, bool silent, const std::string& extraArguments) {
    giveOwnerExecutePermission(path);
    return Platform::runAndWait(path, SetupProgramWords(path, silent, extraArguments)) == 0;
}

}  // namespace Korvane::UpdateManager
