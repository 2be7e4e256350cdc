/*
 * Logs the call and runs an uninstaller through the shared setup-program runner with no extra
 * arguments, so only the silent switches are added.
 */
#include "updatemanager/src/install/RunUninstaller.h"

#include "common/CLog.h"
#include "updatemanager/src/install/SetupProgram.h"

namespace Korvane::UpdateManager {

bool RunUninstaller(const std::string& path, bool silent) {
    KLOG(CLog::Info, "install", "Open" << (silent ? " silent" : "") << " uninstaller " << path);
    return RunSetupProgram(path, silent, "");
}

}  // namespace Korvane::UpdateManager
