/*
 * Tests the updater's panel on its own: its layout at several sizes, its state before any update
 * step, the pixels it paints, and which callback each button click runs. The fixture gives the
 * panel the updater look-and-feel and the window's 500x120 size. Pixel checks paint the panel to
 * an image through the UiTestSupport helpers and test exact ARGB values, so any colour change in
 * the look-and-feel shows up here. The click tests build their own panel with counting callbacks,
 * click one button, and run the message loop just long enough to deliver that click.
 */
#include "ui/UpdaterPanel.h"

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/UpdaterLookAndFeel.h"

namespace {

using Korvane::Test::anyPixel;
using Korvane::Test::argbAt;
using Korvane::Test::everyPixel;
using Korvane::Test::inkBounds;
using Korvane::Test::paintedImage;
using Korvane::Test::takeNewValue;
using Korvane::Updater::UpdaterLookAndFeel;
using Korvane::Updater::UpdaterPanel;
using Rect = juce::Rectangle<int>;

// Opaque ARGB values as getARGB returns them: the fill of a shown button and the unfilled part of
// the bar.
constexpr juce::uint32 kButtonColour = 0xFF47464D;
constexpr juce::uint32 kBarBackground = 0xFFEEEEEE;

// The panel as the window has it: 500x120 under the updater's look-and-feel.
class UpdaterPanelTest : public Korvane::Test::UiTest {
protected:
    UpdaterPanelTest() {
        panel_.setLookAndFeel(&lookAndFeel_);
        panel_.setSize(500, 120);
    }

    void showProgress(double progress) {
        panel_.progress = progress;
        // Writing the field is not enough on its own; takeNewValue makes the bar pick up the new
        // value so the next painted image shows it.
        takeNewValue(panel_.progressBar);
    }

    // Declared before panel_, so it is destroyed after the panel that holds a pointer to it.
    UpdaterLookAndFeel lookAndFeel_;
    UpdaterPanel panel_{"main", nullptr, nullptr};
};

TEST_F(UpdaterPanelTest, LayoutFollowsTheSize) {
    struct Case {
        int width, height;
        Rect label, bar, launch, quit;
    };
    // Derived from the 500x120 row: the label takes the upper half (60), the bar is 450 wide with
    // 25 each side and ends 25 above the bottom (55+40=95), and each 110x30 button is centred on a
    // quarter mark (125-55=70, 375-55=320), its bottom level with the bar's. For 334x75 the
    // buttons sit at 83-55=28 and 250-55=195, and their top is 75-25-30=20.
    const Case cases[] = {
        // The window's own size.
        {500, 120, {0, 0, 500, 60}, {25, 55, 450, 40}, {70, 65, 110, 30}, {320, 65, 110, 30}},
        // Low: the bar is half the height.
        {500, 60, {0, 0, 500, 30}, {25, 5, 450, 30}, {70, 5, 110, 30}, {320, 5, 110, 30}},
        // High: the bar stays 40 high, 25 above the bottom.
        {500, 200, {0, 0, 500, 100}, {25, 135, 450, 40}, {70, 145, 110, 30}, {320, 145, 110, 30}},
        // Odd sizes: w*3/4 is 250 here, where (w/4)*3 would give 249.
        {334, 75, {0, 0, 334, 37}, {25, 13, 284, 37}, {28, 20, 110, 30}, {195, 20, 110, 30}},
    };
    // Every case resizes the same panel, so the expected bounds must depend only on the current
    // size and not on earlier ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        panel_.setSize(c.width, c.height);
        EXPECT_EQ(panel_.messageLabel.getBounds(), c.label);
        EXPECT_EQ(panel_.messageLabel.getFont().getHeight(), 20.0f);
        EXPECT_EQ(panel_.progressBar.getBounds(), c.bar);
        EXPECT_EQ(panel_.launchButton.getBounds(), c.launch);
        EXPECT_EQ(panel_.quitButton.getBounds(), c.quit);
    }
}

TEST_F(UpdaterPanelTest, StartsWithMessageAndBarAndTheButtonsHidden) {
    EXPECT_EQ(panel_.messageLabel.getName(), "message");
    EXPECT_EQ(panel_.messageLabel.getParentComponent(), &panel_);
    EXPECT_TRUE(panel_.messageLabel.isVisible());
    EXPECT_EQ(panel_.progressBar.getParentComponent(), &panel_);
    EXPECT_TRUE(panel_.progressBar.isVisible());
    EXPECT_EQ(panel_.launchButton.getButtonText(), "Launch Installer");
    EXPECT_EQ(panel_.quitButton.getButtonText(), "Quit");
    for (juce::TextButton* button : {&panel_.launchButton, &panel_.quitButton}) {
        EXPECT_EQ(button->getParentComponent(), &panel_);
        EXPECT_FALSE(button->isVisible());
    }

    // Painted: the bar's background and not a pixel of the buttons' colour.
    const juce::Image image = paintedImage(panel_);
    // (400, 56) lies inside the bar's rectangle {25, 55, 450, 40}, near its top edge.
    EXPECT_EQ(argbAt(image, 400, 56), kBarBackground);
    EXPECT_FALSE(anyPixel(image, image.getBounds(),
                          [](juce::Colour c) { return c.getARGB() == kButtonColour; }));
}

TEST_F(UpdaterPanelTest, MessageIsCentredInTheUpperHalf) {
    const juce::String text = "Downloading latest version...";
    panel_.setMessage(text);
    const juce::Image image = paintedImage(panel_);

    // Above the bar, which starts at row 55.
    const Rect ink = inkBounds(image, {0, 0, 500, 55}, [](juce::Colour c) { return c.getAlpha(); });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.toFloat().getCentreX(), 250.0f, 2.0f);
    EXPECT_NEAR(ink.toFloat().getCentreY(), 30.0f, 3.0f);
    EXPECT_NEAR(ink.getWidth(), juce::Font(20.0f).getStringWidthFloat(text), 3.0f);
}

// With progress 0.5, the fill covers x 25..249, half of the 450-pixel bar, and the background
// covers 250..474. The pixels just outside, at 24 and 475, must be fully transparent, so the panel
// paints nothing of its own around the bar.
TEST_F(UpdaterPanelTest, BarShowsThePanelProgress) {
    // The bar's top row, which no figure reaches.
    const int row = 55;

    showProgress(0.5);
    juce::Image image = paintedImage(panel_);
    for (int x = 25; x < 250; ++x) {
        ASSERT_EQ(argbAt(image, x, row), UpdaterLookAndFeel::kProgressColour) << "x " << x;
    }
    for (int x = 250; x < 475; ++x) {
        ASSERT_EQ(argbAt(image, x, row), kBarBackground) << "x " << x;
    }
    EXPECT_EQ(argbAt(image, 24, row), 0u);
    EXPECT_EQ(argbAt(image, 475, row), 0u);

    // No progress to show: an empty bar without a figure.
    showProgress(-1.0);
    image = paintedImage(panel_);
    EXPECT_TRUE(everyPixel(image, {25, 55, 450, 40},
                           [](juce::Colour c) { return c.getARGB() == kBarBackground; }));
}

TEST_F(UpdaterPanelTest, ShownButtonsAreDarkWithWhiteText) {
    // The buttons take the bar's place, as in the window after a failed install, so the bar is
    // hidden before they are shown.
    panel_.progressBar.setVisible(false);
    panel_.launchButton.setVisible(true);
    panel_.quitButton.setVisible(true);
    const juce::Image image = paintedImage(panel_);

    // These are the default-size button bounds from LayoutFollowsTheSize.
    for (const Rect& button : {Rect{70, 65, 110, 30}, Rect{320, 65, 110, 30}}) {
        SCOPED_TRACE(button.toString());
        // Inside the rounded corners, left of the text.
        EXPECT_EQ(argbAt(image, button.getX() + 2, button.getCentreY()), kButtonColour);
        EXPECT_EQ(argbAt(image, button.getX() + 3, button.getY() + 1), kButtonColour);
        // The text, the only thing brighter than the button, is white.
        const juce::Colour brightest = [&] {
            juce::Colour found(kButtonColour);
            for (int y = button.getY(); y < button.getBottom(); ++y) {
                for (int x = button.getX(); x < button.getRight(); ++x) {
                    const juce::Colour c = image.getPixelAt(x, y);
                    if (c.getAlpha() == 255 && c.getRed() > found.getRed()) {
                        found = c;
                    }
                }
            }
            return found;
        }();
        EXPECT_GE(brightest.getRed(), 0xE0);
        EXPECT_GE(brightest.getGreen(), 0xE0);
        EXPECT_GE(brightest.getBlue(), 0xE0);
    }
    // Nothing of the panel's own around them.
    EXPECT_EQ(argbAt(image, 0, 119), 0u);
    EXPECT_EQ(argbAt(image, 250, 80), 0u);
}

// A click goes through the message loop: the button posts it and then runs its listeners.
struct ClickCase {
    const char* name;
    juce::TextButton UpdaterPanel::*clicked;
    bool withLaunch, withQuit;
    int launches, quits;
};

class UpdaterPanelClickTest : public Korvane::Test::UiTest,
                              public testing::WithParamInterface<ClickCase> {};

TEST_P(UpdaterPanelClickTest, RunsOnlyTheMatchingCallback) {
    const ClickCase& c = GetParam();
    int launches = 0;
    int quits = 0;
    // A missing callback is passed as an empty std::function. The counters are captured by
    // reference and read after the loop has run.
    UpdaterPanel panel("main", c.withLaunch ? std::function<void()>([&] { ++launches; }) : nullptr,
                       c.withQuit ? std::function<void()>([&] { ++quits; }) : nullptr);
    panel.setSize(500, 120);
    // Both buttons start hidden, so the chosen one is shown before it is clicked.
    juce::TextButton& button = panel.*c.clicked;
    button.setVisible(true);

    button.triggerClick();
    // Queued behind the click, so the loop runs the click and then returns.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ(launches, c.launches);
    EXPECT_EQ(quits, c.quits);
}

// The "Without" cases check that clicking a button whose callback is missing runs neither
// callback.
INSTANTIATE_TEST_SUITE_P(
    Buttons, UpdaterPanelClickTest,
    testing::Values(
        ClickCase{"Launch", &UpdaterPanel::launchButton, true, true, 1, 0},
        ClickCase{"Quit", &UpdaterPanel::quitButton, true, true, 0, 1},
        ClickCase{"LaunchWithoutItsCallback", &UpdaterPanel::launchButton, false, true, 0, 0},
        ClickCase{"QuitWithoutItsCallback", &UpdaterPanel::quitButton, true, false, 0, 0}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

}  // namespace
