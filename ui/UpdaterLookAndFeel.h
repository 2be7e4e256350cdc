#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// The updater's look: flat buttons with rounded free corners, a flat title bar with the title
// centred over the whole window and our own close button, and a progress bar whose text is
// black over the fill and white over the rest.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3 {
public:
    static constexpr juce::uint32 kProgressColour = 0xFF00BCFA;

    UpdaterLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button,
                              const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                    bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                         double progress, const juce::String& text) override;
};

}  // namespace Korvane::Updater
