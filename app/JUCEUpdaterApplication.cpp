/*
 * Ties the framework's application life cycle to the update. initialise parses the options, checks
 * the display, installs the look-and-feel as the default and starts the window. shutdown hands the
 * window's two flags to the relaunch record before destroying the window.
 */
#include "app/JUCEUpdaterApplication.h"

#include <cstdlib>
#include <iostream>

#include "app/CommandLine.h"
#include "app/DisplayAvailable.h"
#include "app/Relaunch.h"

namespace Korvane::Updater {

JUCEUpdaterApplication::~JUCEUpdaterApplication() {
    lookAndFeel_.reset();
    window_.reset();
}

const juce::String JUCEUpdaterApplication::getApplicationName() {
    return "Updater";
}

const juce::String JUCEUpdaterApplication::getApplicationVersion() {
    return KORVANE_UPDATER_VERSION;
}

void JUCEUpdaterApplication::initialise(const juce::String& /*commandLine*/) {
    const CommandLineOptions options = ParseCommandLine();
    // Without a display the framework would end the loop at once, as if the update had run.
    if (!DisplayAvailable()) {
        std::cerr << "updater: no display available (is DISPLAY set to a running X server?)"
                  << std::endl;
        std::exit(1);
    }

    auto lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ProgressBar::foregroundColourId,
                           juce::Colour(UpdaterLookAndFeel::kProgressColour));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    lookAndFeel_ = std::move(lookAndFeel);

    window_ = std::make_unique<UpdaterWindow>(options.sku, options.server, options.affinity);
    window_->StartUpdate();
}

void JUCEUpdaterApplication::shutdown() {
    // The flags are read while the window still exists. Without a window nothing is recorded, so
    // relaunchRequested stays false.
    if (window_) {
        RecordRelaunchDecision(window_->relaunchProduct(), window_->updateSucceeded());
    }
    window_.reset();
    // The default is cleared here, before the destructor frees lookAndFeel_, so the framework
    // keeps no pointer to the freed object.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void JUCEUpdaterApplication::systemRequestedQuit() {
    quit();
}

}  // namespace Korvane::Updater
