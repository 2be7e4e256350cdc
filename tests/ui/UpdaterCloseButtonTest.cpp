#include "ui/UpdaterCloseButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/ui/UiTestSupport.h"

namespace {

using Korvane::Test::anyPixel;
using Korvane::Test::argbAt;
using Korvane::Test::everyPixel;
using Korvane::Test::inkBounds;
using Korvane::Test::nearColour;
using Korvane::Updater::UpdaterCloseButton;
using Rect = juce::Rectangle<int>;

struct Size {
    int width, height;
};
// About the title bar's own (46 high), square, and large ones on which a pixel is a small error.
constexpr Size kSizes[] = {{41, 46}, {40, 40}, {300, 200}, {200, 300}};

struct State {
    const char* name;
    bool highlighted, down;
    float extent;  // half the cross's side over half the button's smaller side
    juce::uint32 colour;
};
constexpr State kRest{"at rest", false, false, 0.3575f, 0xFF000000};
constexpr State kPressed{"pressed", false, true, 0.33f, 0xFF000000};
constexpr State kStates[] = {kRest,
                             {"under the mouse", true, false, 0.3575f, 0xFF5F5F5F},
                             kPressed,
                             {"pressed under the mouse", true, true, 0.33f, 0xFF5F5F5F}};

class UpdaterCloseButtonTest : public Korvane::Test::UiTest {
protected:
    juce::Image paint(Size size, const State& state) {
        button_.setSize(size.width, size.height);
        juce::Image image(juce::Image::ARGB, size.width, size.height, true);
        juce::Graphics g(image);
        button_.paintButton(g, state.highlighted, state.down);
        return image;
    }

    static Rect ink(const juce::Image& image) {
        return inkBounds(image, [](juce::Colour p) { return p.getAlpha() > 0; });
    }

    // Coverage summed over the image: the cross's area in pixels.
    static double inkWeight(const juce::Image& image) {
        double weight = 0.0;
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) {
                weight += image.getPixelAt(x, y).getAlpha() / 255.0;
            }
        }
        return weight;
    }

    UpdaterCloseButton button_;
};

TEST_F(UpdaterCloseButtonTest, CrossFillsTheCentredSquareOfItsState) {
    for (const Size size : kSizes) {
        for (const State& state : kStates) {
            SCOPED_TRACE(testing::Message()
                         << size.width << "x" << size.height << " " << state.name);
            const juce::Image image = paint(size, state);
            const float half = std::min(size.width, size.height) / 2.0f * state.extent;
            const float centreX = size.width / 2.0f;
            const float centreY = size.height / 2.0f;

            // Nothing but the cross: no background, so its ink is all there is.
            const Rect box = ink(image);
            EXPECT_NEAR(box.getX(), centreX - half, 1.0f) << box.toString();
            EXPECT_NEAR(box.getRight(), centreX + half, 1.0f) << box.toString();
            EXPECT_NEAR(box.getY(), centreY - half, 1.0f) << box.toString();
            EXPECT_NEAR(box.getBottom(), centreY + half, 1.0f) << box.toString();

            // A cross, not a blot: its arms reach the square's corners, leaving the middle of
            // its sides empty; the strokes meet in the middle. Each arm is cut square across
            // its end, so its tips fall a little short of the very corner.
            const auto inked = [](juce::Colour p) { return p.getAlpha() > 0; };
            const int reach = std::max(3, box.getWidth() / 6);
            for (const Rect corner :
                 {Rect(box.getX(), box.getY(), reach, reach),
                  Rect(box.getRight() - reach, box.getY(), reach, reach),
                  Rect(box.getX(), box.getBottom() - reach, reach, reach),
                  Rect(box.getRight() - reach, box.getBottom() - reach, reach, reach)}) {
                EXPECT_TRUE(anyPixel(image, corner, inked)) << corner.toString();
            }
            EXPECT_EQ(argbAt(image, box.getCentreX(), box.getY() + 1), 0u);
            EXPECT_EQ(argbAt(image, box.getX() + 1, box.getCentreY()), 0u);
            EXPECT_EQ(argbAt(image, size.width / 2, size.height / 2), state.colour);

            // Arms 0.168 thick where the cross spans 1: two strokes of width t along the
            // diagonals of the unit square cover 2*sqrt(2)*t - t*t (their crossing counted
            // once), and their bounds, fitted into the square above, are 1 + t/sqrt(2) wide.
            // Weighed against that square, the ink also pins the cross's size far closer than
            // its pixel bounds can.
            const double t = 0.168;
            const double bounds = 1.0 + t / std::sqrt(2.0);
            const double coverage = (2.0 * std::sqrt(2.0) * t - t * t) / (bounds * bounds);
            EXPECT_NEAR(inkWeight(image) / (4.0 * half * half), coverage, 0.005);

            // One colour, softened only at the edges.
            EXPECT_TRUE(everyPixel(image, box, [&](juce::Colour p) {
                return p.getAlpha() < 128 || nearColour(p, juce::Colour(state.colour), 3);
            }));
        }
    }
}

// Pressed, the cross keeps its centre and shape and loses a little of its size; on a small
// button that can be less than a pixel on a side, so its ink is weighed too.
TEST_F(UpdaterCloseButtonTest, PressedCrossIsSmaller) {
    const double expectedRatio =
        (kPressed.extent / kRest.extent) * (kPressed.extent / kRest.extent);
    for (const Size size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const juce::Image rest = paint(size, kRest);
        const juce::Image pressed = paint(size, kPressed);
        EXPECT_TRUE(ink(rest).contains(ink(pressed)));
        EXPECT_LT(ink(pressed).getHeight() + ink(pressed).getWidth(),
                  ink(rest).getHeight() + ink(rest).getWidth());
        EXPECT_NEAR(inkWeight(pressed) / inkWeight(rest), expectedRatio, 0.01);
    }
}

}  // namespace
