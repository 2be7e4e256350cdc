#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/JUCEUpdaterApplication.h"
#include "app/Relaunch.h"
#include "common/CLog.h"
#include "common/platform/BrokenPipe.h"

namespace {

juce::JUCEApplicationBase* createApplication() {
    // The framework owns the application object and deletes it after shut-down.
    return std::make_unique<Korvane::Updater::JUCEUpdaterApplication>().release();
}

}  // namespace

int main(int argc, char* argv[]) {
    Korvane::Platform::ignoreBrokenPipeSignal();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    // Its result is not ours: the exit code comes from the relaunch below, or is 0.
    juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    Korvane::Updater::RelaunchProduct();
    CSingleton<CLog>::destroyInstance();
    return 0;
}
