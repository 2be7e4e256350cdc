#include "app/CommandLine.h"
#include "app/Relaunch.h"
#include "common/CLog.h"
#include "common/platform/BrokenPipe.h"

int main() {
    using namespace Korvane::Updater;
    Korvane::Platform::ignoreBrokenPipeSignal();
    ParseCommandLine();
    // No window yet, so no update ever runs: ask for the relaunch with automatic updates off.
    RecordRelaunchDecision(true, false);
    RelaunchProduct();
    CSingleton<CLog>::destroyInstance();
    return 0;
}
