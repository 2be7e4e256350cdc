/*
 * Lays out a status label, a progress bar and two buttons that start hidden, and forwards clicks
 * on those buttons to the two callbacks given at construction. The panel registers itself as the
 * listener of its own buttons, so its destructor removes it again; showing the buttons is left to
 * the owner.
 */
#include "ui/UpdaterPanel.h"

#include <algorithm>

namespace Korvane::Updater {

UpdaterPanel::UpdaterPanel(const juce::String& componentName, std::function<void()> launchCallback,
                           std::function<void()> quitCallback)
    : juce::Component(componentName),
      onLaunchInstaller(std::move(launchCallback)),
      onQuit(std::move(quitCallback)) {
    messageLabel.setJustificationType(juce::Justification::centred);
    // Both buttons get the same dark fill and white text, whether toggled on or off.
    for (juce::TextButton* button : {&launchButton, &quitButton}) {
        button->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF47464Du));
        button->setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFFFFFFFu));
        button->setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFFFFFFFu));
        button->addListener(this);
    }
    addAndMakeVisible(messageLabel);
    addAndMakeVisible(progressBar);
    addChildComponent(launchButton);
    addChildComponent(quitButton);
}

UpdaterPanel::~UpdaterPanel() {
    launchButton.removeListener(this);
    quitButton.removeListener(this);
}

void UpdaterPanel::setMessage(const juce::String& text) {
    messageLabel.setText(text, juce::sendNotificationAsync);
}

void UpdaterPanel::resized() {
    const int w = getWidth();
    const int h = getHeight();
    messageLabel.setBounds(0, 0, w, h / 2);
    messageLabel.setFont(juce::Font(20.0f, juce::Font::plain));
    // The bar is at most 40 pixels or half the panel tall; a panel 300 pixels tall places a 40
    // pixel bar at y = 235, 25 pixels above the bottom.
    const int barHeight = std::min(h / 2, 40);
    progressBar.setBounds(25, h - barHeight - 25, w - 50, barHeight);
    // The buttons take the bar's place; the window shows them only with the bar hidden.
    launchButton.setBounds(w / 4 - 55, h - 55, 110, 30);
    // Each 110 pixel button is centred on a quarter line: at width 400, launch spans 45 to 155 and
    // quit spans 245 to 355, both 55 pixels above the bottom.
    quitButton.setBounds(w * 3 / 4 - 55, h - 55, 110, 30);
}

void UpdaterPanel::buttonClicked(juce::Button* button) {
    // A callback left empty makes its button do nothing when clicked.
    if (button == &launchButton && onLaunchInstaller) {
        onLaunchInstaller();
    } else if (button == &quitButton && onQuit) {
        onQuit();
    }
}

}  // namespace Korvane::Updater
