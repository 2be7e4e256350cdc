/*
 * Builds the Resources singleton. It finds the machine-wide data folder and derives the product
 * name from the running module's file name, logging each result.
 */
#include "common/Resources.h"

#include "common/CLog.h"
#include "common/DyLibPath.h"
#include "common/KnownFolder.h"
#include "common/PathText.h"

namespace Korvane {

namespace {

constexpr const char* kChannel = "description";

// path starts empty and getKnownFolder leaves it unchanged on failure, so a failed lookup logs and
// returns the empty text.
std::string findProgramDataPath() {
    std::string path;
    const bool found = getKnownFolder(FolderKind::ProgramData, path);
    CLog::logInfo(kChannel, "[CONF] ProgramData Path : " + path);
    if (!found) {
        CLog::logError(kChannel, "[CONF] ProgramData not found - Path : " + path);
    }
    return trimTrailingSeparators(path);
}

std::string findProductName() {
    const std::string module = GetDyLibFullPath();
    CLog::logNotice(kChannel, "[CONF] GetDyLibFullPath filename:" + module);
    if (module.empty()) {
        CLog::logNotice(kChannel, "[CONF] DyLibFullPath not found - Path : ");
        return {};
    }
    // The folder and the last extension are dropped. For example, "/opt/app/libfoo.so" gives
    // "libfoo".
    std::string name = removeExtension(getFileName(module));
    CLog::logNotice(kChannel, "[CONF] productname:" + name);
    return name;
}

}  // namespace

// Members are built in declaration order, so the ProgramData lookup and its log lines come before
// the module lookup.
Resources::Resources() : programDataPath(findProgramDataPath()), productName(findProductName()) {}

std::string Resources::getResourcesFolder() const {
    if (resourcesFolder.empty()) {
        CLog::logError(kChannel, "Resources Folder not yet defined");
    }
    return resourcesFolder;
}

}  // namespace Korvane
