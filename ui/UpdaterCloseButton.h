#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// The title bar's close button: a cross, grey under the mouse, that shrinks a little while
// pressed. No background.
class UpdaterCloseButton : public juce::Button {
public:
    UpdaterCloseButton();

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    juce::Path shape;  // the cross in the unit square
};

}  // namespace Korvane::Updater
