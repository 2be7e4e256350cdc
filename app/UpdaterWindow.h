#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "ui/UpdaterPanel.h"
#include "updatemanager/src/EngineEvents.h"
#include "updatemanager/src/EventSource.h"
#include "updatemanager/src/UpdateManager.h"

namespace Korvane::Updater {

// The one window of the updater, and the driver of one product's update: it registers the
// product, forces its download, follows the engine's events and, every 50 ms, its periodic
// steps; it restarts interrupted downloads up to five times, starts the installer silently
// once the download is verified, and finally asks the message loop to stop. The application
// reads relaunchProduct() and updateSucceeded() at shut-down. Message thread only.
class UpdaterWindow : public juce::DocumentWindow,
                      public Korvane::IEventListener<UpdateManager::ProductChangedEvent>,
                      public juce::Timer {
public:
    UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity);
    ~UpdaterWindow() override;

    // Ends the process with exit code 1 when the update cannot begin; shows the window otherwise.
    virtual void StartUpdate();
    virtual void StopUpdate();

    // The close button and "Quit": the message loop stops; the flags stay as they are.
    void closeButtonPressed() override;
    void OnEvent(const UpdateManager::ProductChangedEvent& event) override;
    void timerCallback() override;
    // "Launch Installer": the installer runs again, with its own user interface.
    void OnLaunchInstaller();

    bool relaunchProduct() const { return relaunchProduct_; }
    bool updateSucceeded() const { return updateSucceeded_; }

private:
    void HandleStatus(int status);
    void RestartOrFail();
    void ShowInstallFailure();
    void EndWithFailure();
    void ShowDownloadProgress();
    void ShowInstallProgress();
    void ProductMissing();
    void SetMessage(const juce::String& text);

    UpdaterPanel panel_;
    UpdateManager::UpdateManager engine_;
    bool closeRequested_ = false;
    UpdateManager::ProductKey key_;
    bool relaunchProduct_ = false;
    bool updateSucceeded_ = false;
    bool installerLaunched_ = false;
    int downloadRetries_ = 0;
};

}  // namespace Korvane::Updater
