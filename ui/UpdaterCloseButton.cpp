/*
 * Draws the title bar's close button as a cross path built once in the unit square and scaled at
 * paint time into a centred square whose side is a fraction of the button's smaller dimension.
 */
#include "ui/UpdaterCloseButton.h"

#include <algorithm>

namespace Korvane::Updater {

UpdaterCloseButton::UpdaterCloseButton() : juce::Button("close") {
    constexpr float kThickness = 0.168f;
    // The thickness is measured in the unit square, so it grows and shrinks with the drawn cross.
    shape.addLineSegment(juce::Line<float>(0.0f, 0.0f, 1.0f, 1.0f), kThickness);
    shape.addLineSegment(juce::Line<float>(1.0f, 0.0f, 0.0f, 1.0f), kThickness);
}

void UpdaterCloseButton::paintButton(juce::Graphics& g, bool highlighted, bool down) {
    g.setColour(juce::Colour(highlighted ? 0xFF5F5F5Fu : 0xFF000000u));
    // For a 40x30 button, half is min(20, 15) * 0.3575 ≈ 5.36, so the cross fills a centred square
    // about 10.7 pixels wide; while pressed it shrinks to 9.9.
    const float factor = down ? 0.33f : 0.3575f;
    const float half = std::min(getWidth() / 2.0f, getHeight() / 2.0f) * factor;
    g.fillPath(shape,
               shape.getTransformToScaleToFit(getWidth() / 2.0f - half, getHeight() / 2.0f - half,
                                              2 * half, 2 * half, true));
}

}  // namespace Korvane::Updater
