#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace juce {

// Lets gtest print the rectangles it compares.
inline void PrintTo(const Rectangle<int>& rectangle, std::ostream* os) {
    *os << rectangle.toString();
}

}  // namespace juce

namespace Korvane::Test {

// JUCE's framework, which the components need even to paint off-screen; counted, so one per
// fixture is enough whatever else holds it. Starting up, JUCE asks /usr/bin/gsettings for the
// desktop theme and, with no DISPLAY, opens ":0.0": gsettings gets a home of its own and a
// settings store in memory, and the display name is one that no X server answers to, so the
// tests neither write to the real home nor talk to an X server that happens to be running.
class UiTest : public testing::Test {
protected:
    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.path().string()};
    ScopedEnv cacheEnv_{"XDG_CACHE_HOME", (home_ / "cache").string()};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_ / "config").string()};
    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", home_.path().string()};
    ScopedEnv settingsEnv_{"GSETTINGS_BACKEND", "memory"};
    ScopedEnv busEnv_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv displayEnv_{"DISPLAY", "none"};
    juce::ScopedJuceInitialiser_GUI juce_;
};

// The component with its children, painted alone on a transparent image of its size.
inline juce::Image paintedImage(juce::Component& component) {
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

// A bar takes a new value on its timer, some 30 ms later; this makes it take it now. The timer
// is a private base, which only a C-style cast may name.
inline void takeNewValue(juce::ProgressBar& bar) {
    ((juce::Timer&)bar).timerCallback();
}

inline juce::uint32 argbAt(const juce::Image& image, int x, int y) {
    return image.getPixelAt(x, y).getARGB();
}

// The smallest rectangle of `area` holding every pixel for which isInk(colour) holds; empty
// when there is none.
template <typename Predicate>
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area,
                               Predicate isInk) {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.getY(); y < area.getBottom(); ++y) {
        for (int x = area.getX(); x < area.getRight(); ++x) {
            if (isInk(image.getPixelAt(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (left > right) {
        return {};
    }
    return juce::Rectangle<int>::leftTopRightBottom(left, top, right + 1, bottom + 1);
}

template <typename Predicate>
juce::Rectangle<int> inkBounds(const juce::Image& image, Predicate isInk) {
    return inkBounds(image, image.getBounds(), isInk);
}

template <typename Predicate>
bool anyPixel(const juce::Image& image, juce::Rectangle<int> area, Predicate holds) {
    return !inkBounds(image, area, holds).isEmpty();
}

template <typename Predicate>
bool everyPixel(const juce::Image& image, juce::Rectangle<int> area, Predicate holds) {
    return inkBounds(image, area, [&](juce::Colour colour) { return !holds(colour); }).isEmpty();
}

// Channel by channel within `tolerance`; an antialiased edge read back unpremultiplied is off
// by a unit or two.
inline bool nearColour(juce::Colour a, juce::Colour b, int tolerance) {
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

}  // namespace Korvane::Test
