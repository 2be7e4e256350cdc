/*
 * Checks pixel by pixel what UpdaterLookAndFeel paints: the progress bar's fill and percentage
 * figure, the flat rounded background of text buttons, the flat title bar with its centred title,
 * and which title-bar buttons it creates. Each fixture derives from UiTest so that JUCE is
 * initialised off-screen. It sets the look-and-feel on a real JUCE component, paints into a
 * transparent ARGB image, and inspects the result with inkBounds, anyPixel and everyPixel.
 * Expected values are exact colours, or sizes derived from JUCE fonts and colour functions with
 * small tolerances for antialiasing.
 */
#include "ui/UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <typeinfo>

#include "tests/ui/UiTestSupport.h"
#include "ui/UpdaterCloseButton.h"

namespace {

using Korvane::Test::anyPixel;
using Korvane::Test::argbAt;
using Korvane::Test::everyPixel;
using Korvane::Test::inkBounds;
using Korvane::Test::nearColour;
using Korvane::Test::paintedImage;
using Korvane::Test::takeNewValue;
using Korvane::Updater::UpdaterCloseButton;
using Korvane::Updater::UpdaterLookAndFeel;
using Rect = juce::Rectangle<int>;

// The progress fill; the checks below rely only on its red channel being zero.
constexpr juce::uint32 kFill = 0xFF00BCFA;
constexpr juce::uint32 kBarBackground = 0xFFEEEEEE;  // the framework's, left as it is
constexpr juce::uint32 kBlack = 0xFF000000;
// The figure's two ink colours: black where it lies over the fill, white where it lies over the
// background.
constexpr juce::uint32 kWhite = 0xFFFFFFFF;

// --- Progress bar -------------------------------------------------------------------------------

// A bar of the panel's size, painted the way the window paints it.
class ProgressBarDrawingTest : public Korvane::Test::UiTest {
protected:
    // 450 columns, so each percent of progress is 4.5 columns.
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 40;

    // juce::ProgressBar reads its value through the reference it is given, so the caller's double
    // must stay alive while the bar paints; the bar itself is destroyed when this returns.
    juce::Image paintBar(double& value) {
        juce::ProgressBar bar(value);
        bar.setLookAndFeel(&lookAndFeel_);
        bar.setSize(kWidth, kHeight);
        // Without this the bar would still show its initial value, because its timer never fires
        // in a test.
        takeNewValue(bar);
        return paintedImage(bar);
    }

    UpdaterLookAndFeel lookAndFeel_;
};

TEST_F(ProgressBarDrawingTest, FigureChangesColourExactlyWhereTheFillEnds) {
    struct Case {
        const char* name;
        double value;
        int filled;  // columns
        bool blackText, whiteText;
    };
    // filled is value × 450 truncated: 0.47 gives 211.5, so 211 whole columns, and 0.25 gives 112.
    // Values below zero, NaN, or above 1 show no figure, yet 1.5 still fills the bar.
    const Case cases[] = {
        {"half: the figure straddles the edge", 0.5, 225, true, true},
        {"an edge that is not a whole column", 0.47, 211, true, true},
        {"a quarter: the figure is all on the background", 0.25, 112, false, true},
        {"nothing done yet", 0.0, 0, false, true},
        {"done", 1.0, 450, true, false},
        {"no figure: negative", -1.0, 0, false, false},
        {"no figure: not a number", std::numeric_limits<double>::quiet_NaN(), 0, false, false},
        {"no figure: beyond the end, a full bar", 1.5, 450, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double value = c.value;
        const juce::Image image = paintBar(value);
        // fill and rest split the bar at the truncated edge column.
        const Rect fill{0, 0, c.filled, kHeight};
        const Rect rest{c.filled, 0, kWidth - c.filled, kHeight};

        // Fill and black ink both have no red; background and white ink both have plenty.
        EXPECT_TRUE(everyPixel(image, fill, [](juce::Colour p) { return p.getRed() == 0; }));
        // The background's channels are all 0xEE and white's are 0xFF, so any blend of the two
        // passes, while the fill's zero red never does; together the two checks put the colour
        // change exactly on the fill's edge.
        EXPECT_TRUE(everyPixel(image, rest, [](juce::Colour p) { return p.getRed() >= 0xEE; }));
        // The top and bottom rows, which the figure does not reach, are plain.
        for (int y : {0, kHeight - 1}) {
            for (int x = 0; x < kWidth; ++x) {
                // ASSERT stops this case at the first wrong pixel instead of reporting up to 900
                // of them.
                ASSERT_EQ(argbAt(image, x, y), x < c.filled ? kFill : kBarBackground)
                    << "x " << x << " y " << y;
            }
        }
        // Which inks appear depends on where the figure lies: straddling the edge gives both, and
        // lying wholly on one side gives only that side's ink.
        EXPECT_EQ(anyPixel(image, fill, [](juce::Colour p) { return p.getARGB() == kBlack; }),
                  c.blackText);
        EXPECT_EQ(anyPixel(image, rest, [](juce::Colour p) { return p.getARGB() == kWhite; }),
                  c.whiteText);

        // The figure, wherever a pixel is not the plain colour of its column.
        Rect ink;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (argbAt(image, x, y) != (x < c.filled ? kFill : kBarBackground)) {
                    // The first differing pixel starts the rectangle, and each later one widens
                    // it.
                    ink = ink.isEmpty() ? Rect(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
                }
            }
        }
        // Cases without a figure must leave every pixel at its column's plain colour.
        if (!c.blackText && !c.whiteText) {
            EXPECT_TRUE(ink.isEmpty()) << ink.toString();
            continue;
        }
        // Centred over the whole bar, bold, 0.45 of its height.
        juce::String figure;
        // The expected text, for example "47%" for 0.47, is measured in the same bold font at 0.45
        // × 40 = 18 px.
        figure << juce::roundToInt(c.value * 100.0) << '%';
        // Centred on x 225 and y 20 within two pixels, whichever side of the edge the figure lies
        // on.
        EXPECT_NEAR(ink.toFloat().getCentreX(), kWidth / 2.0f, 2.0f);
        EXPECT_NEAR(ink.toFloat().getCentreY(), kHeight / 2.0f, 2.0f);
        EXPECT_NEAR(ink.getWidth(),
                    juce::Font(kHeight * 0.45f, juce::Font::bold).getStringWidthFloat(figure), 3.0f)
            << figure;
    }
}

// --- Buttons ------------------------------------------------------------------------------------

constexpr juce::uint32 kButtonColour = 0xFF47464D;
// brighter(0.4): each channel 255 - (255 - v) / 1.4, truncated.
constexpr juce::uint32 kLitButtonColour = 0xFF7B7A7F;

// A text button without text, so only its background is painted.
class ButtonBackgroundTest : public Korvane::Test::UiTest {
protected:
    ButtonBackgroundTest() {
        button_.setLookAndFeel(&lookAndFeel_);
        // A fixed colour makes the fully covered pixels exactly kButtonColour.
        button_.setColour(juce::TextButton::buttonColourId, juce::Colour(kButtonColour));
        button_.setSize(110, 30);
    }

    // Calls paintButton directly, so the highlighted and down states need no mouse.
    juce::Image paint(bool highlighted = false, bool down = false) {
        juce::Image image(juce::Image::ARGB, button_.getWidth(), button_.getHeight(), true);
        juce::Graphics g(image);
        button_.paintButton(g, highlighted, down);
        return image;
    }

    UpdaterLookAndFeel lookAndFeel_;
    juce::TextButton button_;
};

TEST_F(ButtonBackgroundTest, OnePixelAcrossDrawsNothing) {
    struct Case {
        int width, height;
        bool drawn;
    };
    // A button one pixel across in either direction draws nothing, while two pixels in each
    // direction is enough for ink.
    for (const Case& c : {Case{1, 30, false}, Case{30, 1, false}, Case{1, 1, false},
                          Case{2, 30, true}, Case{30, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        button_.setSize(c.width, c.height);
        const juce::Image image = paint();
        // The predicate returns the alpha byte, which converts to true for any nonzero coverage.
        EXPECT_EQ(anyPixel(image, image.getBounds(), [](juce::Colour p) { return p.getAlpha(); }),
                  c.drawn);
    }
}

TEST_F(ButtonBackgroundTest, OnlyCornersWithBothEdgesFreeAreRounded) {
    struct Case {
        const char* name;
        int connected;
        bool topLeft, topRight, bottomLeft, bottomRight;  // rounded
    };
    using B = juce::Button;
    // A corner stays rounded only when neither edge that meets there is connected; "top and left"
    // therefore leaves only the bottom right rounded.
    const Case cases[] = {
        {"free", 0, true, true, true, true},
        {"left", B::ConnectedOnLeft, false, true, false, true},
        {"right", B::ConnectedOnRight, true, false, true, false},
        {"top", B::ConnectedOnTop, false, false, true, true},
        {"bottom", B::ConnectedOnBottom, true, true, false, false},
        {"left and right", B::ConnectedOnLeft | B::ConnectedOnRight, false, false, false, false},
        {"top and left", B::ConnectedOnTop | B::ConnectedOnLeft, false, false, false, true},
    };
    const int w = button_.getWidth();
    const int h = button_.getHeight();
    // A pixel of exactly the button colour is fully covered; cut means partly covered.
    const auto full = [](juce::Colour p) { return p.getARGB() == kButtonColour; };
    const auto cut = [](juce::Colour p) { return p.getAlpha() > 0 && p.getAlpha() < 255; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button_.setConnectedEdges(c.connected);
        const juce::Image image = paint();
        // Each corner seen from its own side: (i, j) counts pixels inwards from it.
        const struct {
            const char* name;
            int x, y, dx, dy;
            bool rounded;
        } corners[] = {{"top left", 0, 0, 1, 1, c.topLeft},
                       {"top right", w - 1, 0, -1, 1, c.topRight},
                       {"bottom left", 0, h - 1, 1, -1, c.bottomLeft},
                       {"bottom right", w - 1, h - 1, -1, -1, c.bottomRight}};
        // dx and dy mirror the offsets so that (i, j) count inwards from every corner alike; index
        // 0 is skipped because the outer ring is only half covered.
        for (const auto& k : corners) {
            SCOPED_TRACE(k.name);
            const auto at = [&](int i, int j) {
                return image.getPixelAt(k.x + k.dx * i, k.y + k.dy * j);
            };
            if (k.rounded) {
                // A corner of radius 4 from half a pixel in cuts two pixels along each edge.
                EXPECT_TRUE(cut(at(1, 1)));
                // Three pixels along, each edge is clear of the curve and fully covered.
                EXPECT_TRUE(cut(at(2, 1)));
                EXPECT_TRUE(cut(at(1, 2)));
                EXPECT_TRUE(full(at(3, 1)));
                EXPECT_TRUE(full(at(1, 3)));
            } else {
                // A square corner covers those same pixels fully.
                EXPECT_TRUE(full(at(1, 1)));
                EXPECT_TRUE(full(at(2, 1)));
                EXPECT_TRUE(full(at(1, 2)));
            }
        }
    }
}

// The lit colour follows brighter(0.4): 0x47 gives 255 − 184/1.4 = 123.57, truncated to 0x7B, and
// likewise 0x46 gives 0x7A and 0x4D gives 0x7F. Highlighted, down, or both give the lit colour.
TEST_F(ButtonBackgroundTest, FlatFillHalfAPixelInBrighterUnderTheMouseOrPressed) {
    struct Case {
        bool highlighted, down;
        juce::uint32 colour;
    };
    for (const Case& c :
         {Case{false, false, kButtonColour}, Case{true, false, kLitButtonColour},
          Case{false, true, kLitButtonColour}, Case{true, true, kLitButtonColour}}) {
        SCOPED_TRACE(testing::Message() << "highlighted " << c.highlighted << " down " << c.down);
        const juce::Image image = paint(c.highlighted, c.down);
        const int w = image.getWidth();
        const int h = image.getHeight();

        // Inside, clear of the rounded corners.
        for (const Rect inside : {Rect(1, 5, w - 2, h - 10), Rect(5, 1, w - 10, h - 2)}) {
            // Insets of 1 and 5 pixels keep each rectangle off the half-covered ring and the
            // radius-4 corners.
            EXPECT_TRUE(everyPixel(image, inside, [&](juce::Colour p) {
                return p.getARGB() == c.colour;
            })) << inside.toString();
        }
        // The shape starts half a pixel in, so the outer ring is half covered; no outline,
        // so it is the fill's colour.
        for (const juce::Point<int> edge :
             {juce::Point<int>{w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}}) {
            const juce::Colour pixel = image.getPixelAt(edge.x, edge.y);
            // About half coverage: within 32 of 128.
            EXPECT_NEAR(pixel.getAlpha(), 128, 32) << edge.toString();
            EXPECT_TRUE(nearColour(pixel, juce::Colour(c.colour), 3))
                << edge.toString() << " " << pixel.toString();
        }
    }
}

// --- Title bar ----------------------------------------------------------------------------------

// The window as the updater has it, except that it stays off the desktop, hence inactive.
class TitleBarTest : public Korvane::Test::UiTest {
protected:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 46;

    // The window is 500 wide, matching the painted bar.
    TitleBarTest() { window_.setSize(kWidth, 166); }

    juce::Image paintTitleBar(int titleSpaceX, int titleSpaceW) {
        juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
        juce::Graphics g(image);
        // No icon is passed, and false leaves the title's position to the look-and-feel rather
        // than asking for the left.
        lookAndFeel_.drawDocumentWindowTitleBar(window_, g, kWidth, kHeight, titleSpaceX,
                                                titleSpaceW, nullptr, false);
        return image;
    }

    const juce::Colour background_{0xFFF7F7F7u};
    // The bar's flat fill, a 0.02 contrast step away from the window background.
    const juce::Colour fill_ = background_.contrasting(0.02f);
    UpdaterLookAndFeel lookAndFeel_;
    juce::DocumentWindow window_{"Auto Update", background_, juce::DocumentWindow::closeButton,
                                 false};
};

TEST_F(TitleBarTest, FlatWithTheTitleCentredOverTheWholeWindow) {
    ASSERT_FALSE(window_.isActiveWindow());
    const juce::Colour text = background_.contrasting(0.4f);
    // A bold font of 0.4 × 46 = 18.4 px gives the expected width of the title's ink.
    const float titleWidth =
        juce::Font(kHeight * 0.4f, juce::Font::bold).getStringWidthFloat("Auto Update");
    struct Case {
        int titleSpaceX, titleSpaceW;
    };
    // What the buttons leave, as JUCE works it out from them, never moves the title.
    for (const Case& c :
         {Case{0, 440}, Case{6, 428}, Case{60, 380}, Case{200, 290}, Case{0, kWidth}}) {
        SCOPED_TRACE(testing::Message()
                     << "title space " << c.titleSpaceX << " width " << c.titleSpaceW);
        // The cases range from space starting at the left to space pushed right (200, 290), yet
        // the title's centre must stay at 250.
        const juce::Image image = paintTitleBar(c.titleSpaceX, c.titleSpaceW);

        // Every pixel that is not the fill belongs to the title, which keeps to its own box:
        // the rest is flat.
        const Rect ink =
            inkBounds(image, [&](juce::Colour p) { return p.getARGB() != fill_.getARGB(); });
        ASSERT_FALSE(ink.isEmpty());
        // Within 1.5 of x 250, so the title is centred on the window and not on the title space,
        // whose centre for (200, 290) would be 345.
        EXPECT_NEAR(ink.toFloat().getCentreX(), kWidth / 2.0f, 1.5f) << ink.toString();
        EXPECT_NEAR(ink.toFloat().getCentreY(), kHeight / 2.0f, 3.0f) << ink.toString();
        EXPECT_NEAR(ink.getWidth(), titleWidth, 3.0f) << ink.toString();
        // Fewer than 23 rows, so the title keeps to the middle of the bar.
        EXPECT_LT(ink.getHeight(), kHeight / 2);
        // The title's ink runs from the fill to the text colour, which its solid strokes reach.
        EXPECT_TRUE(anyPixel(image, ink, [&](juce::Colour p) { return p == text; }));
        // Antialiased pixels must be opaque greys between the text colour and the fill, so no
        // other colour is blended in.
        EXPECT_TRUE(everyPixel(image, ink, [&](juce::Colour p) {
            return p.isOpaque() && p.getRed() >= text.getRed() && p.getRed() <= fill_.getRed() &&
                   p.getRed() == p.getGreen() && p.getGreen() == p.getBlue();
        }));
    }
}

TEST_F(TitleBarTest, TextColourSetOnWindowOrLookAndFeelWins) {
    const juce::Colour red(0xFFC00000u);
    // Each pass builds a fresh window and look-and-feel, so a colour set in one pass cannot carry
    // over to the next.
    for (const bool onTheWindow : {true, false}) {
        SCOPED_TRACE(onTheWindow ? "on the window" : "on the look-and-feel");
        UpdaterLookAndFeel lookAndFeel;
        juce::DocumentWindow window("Auto Update", juce::Colour(0xFFF7F7F7u),
                                    juce::DocumentWindow::closeButton, false);
        window.setLookAndFeel(&lookAndFeel);
        window.setSize(500, 166);
        if (onTheWindow) {
            window.setColour(juce::DocumentWindow::textColourId, red);
        } else {
            lookAndFeel.setColour(juce::DocumentWindow::textColourId, red);
        }
        juce::Image image(juce::Image::ARGB, 500, 46, true);
        {
            juce::Graphics g(image);
            // The Graphics is scoped so that it is gone before the pixels are read.
            lookAndFeel.drawDocumentWindowTitleBar(window, g, 500, 46, 0, 440, nullptr, false);
        }
        EXPECT_TRUE(anyPixel(image, image.getBounds(), [&](juce::Colour p) { return p == red; }));
        const juce::Colour grey = juce::Colour(0xFFF7F7F7u).contrasting(0.4f);
        // The default title colour must not appear, so red replaced it rather than being drawn
        // beside it.
        EXPECT_FALSE(anyPixel(image, image.getBounds(), [&](juce::Colour p) { return p == grey; }));
    }
}

// --- Title bar buttons --------------------------------------------------------------------------

using WindowButtonsTest = Korvane::Test::UiTest;

TEST_F(WindowButtonsTest, CloseButtonIsOursAndTheOthersAreTheFrameworks) {
    UpdaterLookAndFeel lookAndFeel;
    juce::LookAndFeel_V3 base;

    const std::unique_ptr<juce::Button> close(
        lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    // Checked with ASSERT because close-> is used on the next line.
    ASSERT_NE(dynamic_cast<UpdaterCloseButton*>(close.get()), nullptr);
    EXPECT_EQ(close->getName(), "close");

    for (const int type :
         {juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton}) {
        SCOPED_TRACE(type);
        const std::unique_ptr<juce::Button> ours(lookAndFeel.createDocumentWindowButton(type));
        const std::unique_ptr<juce::Button> theirs(base.createDocumentWindowButton(type));
        ASSERT_NE(ours, nullptr);
        const juce::Button& oursRef = *ours;
        const juce::Button& theirsRef = *theirs;
        // typeid of a reference to a polymorphic object gives its dynamic type, so the minimise
        // and maximise buttons are the same class that LookAndFeel_V3 creates.
        EXPECT_EQ(typeid(oursRef), typeid(theirsRef));
        EXPECT_EQ(ours->getName(), theirs->getName());
    }

    // A window under this look puts ours in its title bar.
    juce::DocumentWindow window("Auto Update", juce::Colour(0xFFF7F7F7u),
                                juce::DocumentWindow::allButtons, false);
    window.setLookAndFeel(&lookAndFeel);
    // With allButtons, only the close button is this look's own class; minimise still comes from
    // the framework.
    EXPECT_NE(dynamic_cast<UpdaterCloseButton*>(window.getCloseButton()), nullptr);
    EXPECT_EQ(dynamic_cast<UpdaterCloseButton*>(window.getMinimiseButton()), nullptr);
}

}  // namespace
