#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Korvane::Updater {

// The window's content: a status line, a progress bar and, after a failed install, the buttons
// "Launch Installer" and "Quit". It draws nothing itself (the window's background shows through)
// and decides nothing: the window writes the text and the progress and chooses what is visible.
class UpdaterPanel : public juce::Component, public juce::Button::Listener {
public:
    UpdaterPanel(const juce::String& componentName, std::function<void()> launchCallback,
                 std::function<void()> quitCallback);
    ~UpdaterPanel() override;

    // The label tells its listeners later, from the message loop.
    void setMessage(const juce::String& text);

    void resized() override;
    void buttonClicked(juce::Button* button) override;

    double progress = 0.0;  // 0..1 fills the bar; outside that range the bar shows no figure
    juce::Label messageLabel{"message", ""};
    juce::ProgressBar progressBar{progress};
    juce::TextButton launchButton{"Launch Installer"};
    juce::TextButton quitButton{"Quit"};
    std::function<void()> onLaunchInstaller;
    std::function<void()> onQuit;
};

}  // namespace Korvane::Updater
