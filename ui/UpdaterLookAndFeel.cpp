/*
 * Overrides four hooks of JUCE's V3 look: button backgrounds, the window title bar, the close
 * button it creates, and progress bars. The constructor only sets the progress fill colour, which
 * drawProgressBar later reads back through the bar's colour lookup. Each drawing method reads its
 * colours from the component it paints, so a colour set on that component takes precedence over
 * these defaults.
 */
#include "ui/UpdaterLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/UpdaterCloseButton.h"

namespace Korvane::Updater {

namespace {

constexpr float kCornerSize = 4.0f;

juce::Font boldFont(float height) {
    return juce::Font(height, juce::Font::bold);
}

}  // namespace

UpdaterLookAndFeel::UpdaterLookAndFeel() {
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kProgressColour));
}

void UpdaterLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool highlighted, bool down) {
    // The outline is inset half a pixel on every side, so a button one pixel or narrower in either
    // direction would leave no area to fill.
    if (button.getWidth() <= 1 || button.getHeight() <= 1) {
        return;
    }
    const juce::Colour colour =
        highlighted || down ? backgroundColour.brighter(0.4f) : backgroundColour;
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();
    juce::Path outline;
    // A corner is rounded only when neither of its two sides is connected to a neighbour; a button
    // connected on its left, for example, gets square top-left and bottom-left corners.
    outline.addRoundedRectangle(0.5f, 0.5f, button.getWidth() - 1.0f, button.getHeight() - 1.0f,
                                kCornerSize, kCornerSize, !(top || left), !(top || right),
                                !(bottom || left), !(bottom || right));
    g.setColour(colour);
    g.fillPath(outline);
}

void UpdaterLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g,
                                                    int /*w*/, int h, int /*titleSpaceX*/,
                                                    int titleSpaceW, const juce::Image* icon,
                                                    bool /*drawTitleTextOnLeft*/) {
    const bool active = window.isActiveWindow();
    const juce::Colour background = window.getBackgroundColour();
    // The active window's bar contrasts a little more with the background than an inactive one.
    g.fillAll(background.contrasting(active ? 0.05f : 0.02f));

    const juce::Font font = boldFont(h * 0.4f);
    g.setFont(font);
    int textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(window.getName())));
    if (icon != nullptr && icon->getHeight() > 0) {
        const int iconHeight = static_cast<int>(font.getHeight());
        // The icon is drawn as tall as the font, with its width scaled to keep its proportions
        // plus a 4 pixel gap; a 32x16 icon under a 12 pixel font takes 32*12/16 + 4 = 28 pixels.
        const int iconWidth = icon->getWidth() * iconHeight / icon->getHeight() + 4;
        // The sum is clamped to the title space and the icon's share is taken off afterwards, so
        // the text gets at most titleSpaceW minus the icon width.
        textWidth = std::min(textWidth + iconWidth, titleSpaceW);
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, 25, (h - iconHeight) / 2, iconWidth, iconHeight,
                          juce::RectanglePlacement::centred, false);
        textWidth -= iconWidth;
    } else {
        textWidth = std::min(textWidth, titleSpaceW);
    }

    // An explicit text colour on the window or in this look wins; otherwise the text contrasts
    // with the background, fainter when the window is inactive.
    if (window.isColourSpecified(juce::DocumentWindow::textColourId) ||
        isColourSpecified(juce::DocumentWindow::textColourId)) {
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    } else {
        g.setColour(background.contrasting(active ? 0.7f : 0.4f));
    }
    // Centred over the whole window, whatever room the buttons leave.
    g.drawText(window.getName(), (window.getWidth() - textWidth) / 2, 0, textWidth, h,
               juce::Justification::centredLeft, true);
}

juce::Button* UpdaterLookAndFeel::createDocumentWindowButton(int buttonType) {
    // Only the close button is replaced; every other button type comes from LookAndFeel_V3.
    if (buttonType == juce::DocumentWindow::closeButton) {
        // The window takes ownership of the raw pointer JUCE asks for.
        return std::make_unique<UpdaterCloseButton>().release();
    }
    return juce::LookAndFeel_V3::createDocumentWindowButton(buttonType);
}

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width,
                                         int height, double progress, const juce::String& text) {
    g.fillAll(bar.findColour(juce::ProgressBar::backgroundColourId));
    // Written so that a NaN counts as no progress.
    const double fraction = progress > 0.0 ? std::min(progress, 1.0) : 0.0;
    // The width is truncated: a 200 pixel bar at progress 0.333 fills 66 pixels, and progress
    // above 1 fills the whole bar.
    const int filled = static_cast<int>(width * fraction);
    g.setColour(bar.findColour(juce::ProgressBar::foregroundColourId));
    g.fillRect(0, 0, filled, height);
    if (text.isEmpty()) {
        return;
    }
    g.setFont(boldFont(height * 0.45f));
    // The text changes colour exactly where the fill ends.
    const struct {
        juce::Rectangle<int> clip;
        juce::Colour colour;
    } parts[] = {
        {{0, 0, filled, height}, juce::Colours::black},
        {{filled, 0, static_cast<int>((1.0 - fraction) * width), height}, juce::Colours::white}};
    // Each part draws the whole centred text under its own clip, so the two colours meet at the
    // fill edge; the saved state restores the clip before the next part is drawn.
    for (const auto& part : parts) {
        juce::Graphics::ScopedSaveState state(g);
        // An empty clip, such as the black part at zero progress, makes reduceClipRegion return
        // false, and that part draws nothing.
        if (g.reduceClipRegion(part.clip)) {
            g.setColour(part.colour);
            g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
        }
    }
}

}  // namespace Korvane::Updater
