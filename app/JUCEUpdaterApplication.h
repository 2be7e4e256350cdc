#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/UpdaterWindow.h"
#include "ui/UpdaterLookAndFeel.h"

namespace Korvane::Updater {

// The top of the process: parses the command line, installs the look-and-feel, creates and
// starts the one window, and at shut-down records what the window decided about the relaunch.
class JUCEUpdaterApplication : public juce::JUCEApplication {
public:
    JUCEUpdaterApplication() = default;
    ~JUCEUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    void anotherInstanceStarted(const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void memoryWarningReceived() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
    bool backButtonPressed() override { return false; }

private:
    std::unique_ptr<UpdaterWindow> window_;
    std::unique_ptr<UpdaterLookAndFeel> lookAndFeel_;
};

}  // namespace Korvane::Updater
