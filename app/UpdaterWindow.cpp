/*
 * Drives one product's update through the update engine and mirrors its progress in the panel.
 * StartUpdate registers the product, launches its download and starts a 50 ms timer. The engine's
 * product-changed events go to HandleStatus, while the timer runs the engine's periodic steps and
 * refreshes the progress. Interrupted downloads are restarted up to five times, an available
 * installer is started silently once, and a failed install offers the installer again. The
 * closeRequested_ flag, set on success or failure, makes the next timer tick stop the message
 * loop.
 */
#include "app/UpdaterWindow.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "app/BuiltInReleaseKeys.h"
#include "common/CLog.h"
#include "updatemanager/src/ProductStatus.h"
#include "updatemanager/src/resources/ResourcesDefaults.h"

namespace Korvane::Updater {

namespace {

using namespace Korvane::UpdateManager;

// This counts restarts, not attempts. After five restarts the next interruption ends the update as
// failed, unless an UpdateNeeded or DownloadInProgress status has reset the count in between.
constexpr int kMaxDownloadRestarts = 5;
constexpr int kTimerPeriodMs = 50;
constexpr auto kPauseAfterRestart = std::chrono::milliseconds(200);
constexpr int kPanelWidth = 500;
constexpr int kPanelHeight = 120;
constexpr int kTitleBarHeight = 46;

const juce::String kDownloading = "Downloading latest version...";
const juce::String kInstalling = "Install in progress...";
const juce::String kUpdateFailed = "Update failed.";
const juce::String kInstallFailed = "Install failed.";

std::string chosenServer(const std::string& server) {
    // An empty --server selects the engine's default resources server.
    return server.empty() ? std::string(DefaultResourcesServer()) : server;
}

}  // namespace

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server,
                             const std::string& affinity)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xFFD3D3D3u),
                           juce::DocumentWindow::closeButton, true),
      panel_(
          "main", [this] { OnLaunchInstaller(); }, [this] { closeButtonPressed(); }),
      engine_("", chosenServer(server)),
      key_(sku, "soft") {
    // The keys are set here, before StartUpdate launches any download.
    engine_.releaseKeys = std::make_shared<ReleaseKeys>(BuiltInReleaseKeys());
    if (!affinity.empty()) {
        // With an empty affinity the header is left out of the engine's requests.
        engine_.requestHeaders[std::string(kAffinityHeaderName)] = affinity;
    }
}

UpdaterWindow::~UpdaterWindow() {
    // Gone from the screen at once (destroying the native window syncs with the X server): the
    // engine may still wait for a download job that is blocked in a read.
    removeFromDesktop();
    stopTimer();
    engine_.EventSource<ProductChangedEvent>::RemoveListener(this);
    clearContentComponent();
}

void UpdaterWindow::StartUpdate() {
    panel_.setBounds(0, 0, kPanelWidth, kPanelHeight);
    setBackgroundColour(juce::Colour(0xFFF7F7F7u));
    downloadRetries_ = 0;

    engine_.AddProduct(ProductInfo(key_, key_.id, "0.0", ""));
    engine_.EventSource<ProductChangedEvent>::AddListener(this);
    try {
        // An unknown or erroneous status, a refused download or a product the engine cannot find
        // ends the process with exit code 1 before the window appears. The listener is added
        // before the launch, so any event the launch raises reaches HandleStatus.
        const int status = engine_.GetProduct(key_).installer.status;
        if (status == ProductStatus::Unknown || status == ProductStatus::Error ||
            !engine_.LaunchDownload(key_, true)) {
            std::exit(1);
        }
    } catch (const std::out_of_range&) {
        std::exit(1);
    }
    SetMessage(kDownloading);

    setUsingNativeTitleBar(false);
    setTitleBarHeight(kTitleBarHeight);
    if (juce::Button* close = getCloseButton()) {
        close->setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
    }
    setTitleBarTextCentred(true);
    setVisible(true);
    setContentNonOwned(&panel_, true);
    // Centred once the content has given the window its size; centred before, at no size, its
    // corner would sit in the middle of the screen.
    centreWithSize(getWidth(), getHeight());
    toFront(true);
    setAlwaysOnTop(true);

    startTimer(kTimerPeriodMs);
}

void UpdaterWindow::StopUpdate() {
    stopTimer();
    engine_.EventSource<ProductChangedEvent>::RemoveListener(this);
}

void UpdaterWindow::closeButtonPressed() {
    juce::JUCEApplicationBase::quit();
}

void UpdaterWindow::OnEvent(const ProductChangedEvent& /*event*/) {
    int status = 0;
    try {
        // The event's contents are not used; the status is always read fresh from the engine.
        status = engine_.GetProduct(key_).installer.status;
    } catch (const std::out_of_range&) {
        ProductMissing();
        return;
    }
    HandleStatus(status);
}

void UpdaterWindow::HandleStatus(int status) {
    switch (status) {
        case ProductStatus::UpdateNeeded:
        case ProductStatus::DownloadInProgress:
            downloadRetries_ = 0;
            SetMessage(kDownloading);
            ShowDownloadProgress();
            break;
        case ProductStatus::DownloadPaused:
        case ProductStatus::DownloadInterrupted:
            RestartOrFail();
            break;
        case ProductStatus::DownloadError:
        case ProductStatus::Error:
            panel_.progress = 0.0;
            // After the installer has run, an error leaves the window open with the Launch and
            // Quit buttons. Before that, the update ends as failed and the timer closes the
            // window.
            if (installerLaunched_) {
                ShowInstallFailure();
            } else {
                SetMessage(kUpdateFailed);
                EndWithFailure();
            }
            break;
        case ProductStatus::InstallerAvailable:
            // The flag launches the silent installer only on the first InstallerAvailable. A
            // progress of -1 lies outside 0 to 1, which puts the bar in its indeterminate mode.
            if (!installerLaunched_) {
                installerLaunched_ = true;
                engine_.LaunchInstaller(key_, true, "", "");
                SetMessage(kInstalling);
                panel_.progress = -1.0;
            }
            break;
        case ProductStatus::InstallInProgress:
            SetMessage(kInstalling);
            ShowInstallProgress();
            break;
        case ProductStatus::InstallComplete:
            engine_.CancelDownload(key_);  // deletes the installer, which is not needed any more
            // A success stops the message loop right away, not at the next tick.
            relaunchProduct_ = true;
            updateSucceeded_ = true;
            closeRequested_ = true;
            closeButtonPressed();
            break;
        default:
            std::cout << "Update status not handled: " << status;
            break;
    }
}

void UpdaterWindow::RestartOrFail() {
    // The 200 ms pause runs on the message thread, so the window does not repaint during it.
    if (downloadRetries_ < kMaxDownloadRestarts) {
        ++downloadRetries_;
        engine_.LaunchDownload(key_, false);
        // Gives a server that just dropped the connection a moment before the next request.
        std::this_thread::sleep_for(kPauseAfterRestart);
        return;
    }
    ++downloadRetries_;
    panel_.progress = 0.0;
    SetMessage(kUpdateFailed);
    EndWithFailure();
}

void UpdaterWindow::ShowInstallFailure() {
    SetMessage(kInstallFailed);
    panel_.progressBar.setVisible(false);
    panel_.launchButton.setVisible(true);
    panel_.quitButton.setVisible(true);
}

void UpdaterWindow::EndWithFailure() {
    closeRequested_ = true;
    // A failed update still asks for the relaunch. updateSucceeded_ stays false, so the relaunch
    // adds --disable-auto-update.
    relaunchProduct_ = true;
}

void UpdaterWindow::ShowDownloadProgress() {
    panel_.progress = engine_.GetProduct(key_).downloader->GetProgress();
}

void UpdaterWindow::ShowInstallProgress() {
    const double progress = engine_.GetProduct(key_).installer.installProgress;
    // A negative install progress is ignored, so the bar keeps the last value shown.
    if (progress >= 0) {
        panel_.progress = progress;
    }
}

void UpdaterWindow::ProductMissing() {
    std::cout << "Error: Product " << key_.id << " not found";
    SetMessage(kUpdateFailed);
    EndWithFailure();
}

void UpdaterWindow::timerCallback() {
    // Both engine steps run before the status is read, so the switch sees the state they leave.
    engine_.UpdateStates();
    engine_.ProcessInstallResults();
    try {
        switch (engine_.GetProduct(key_).installer.status) {
            case ProductStatus::DownloadInProgress:
                ShowDownloadProgress();
                break;
            case ProductStatus::InstallInProgress:
                ShowInstallProgress();
                break;
            case ProductStatus::DownloadError:
            case ProductStatus::Error:
                if (installerLaunched_) {
                    ShowInstallFailure();
                } else {
                    // Unlike HandleStatus, this sets no message; closeRequested_ then makes this
                    // same tick stop the loop.
                    EndWithFailure();
                }
                break;
            default:
                break;
        }
    } catch (const std::out_of_range&) {
        ProductMissing();
    }
    // A failure found by an event closes the window here, at the next tick, within about 50 ms.
    if (closeRequested_) {
        closeButtonPressed();
    }
}

void UpdaterWindow::OnLaunchInstaller() {
    engine_.Rescan(key_);
    // The false flag runs the installer with its own interface, after the engine has rescanned the
    // product.
    if (engine_.LaunchInstaller(key_, false, "", "")) {
        setAlwaysOnTop(false);  // lets the installer's own window come forward
    }
}

void UpdaterWindow::SetMessage(const juce::String& text) {
    // Only changes of text are logged, so repeated progress events do not repeat the line.
    if (text != panel_.messageLabel.getText()) {
        KLOG(CLog::Info, "window", "Message: " << text);
    }
    panel_.setMessage(text);
}

}  // namespace Korvane::Updater
