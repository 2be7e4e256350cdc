#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test {

// Pixels read off the screen, as 0xRRGGBB.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A window on the screen: where it is and how big, in screen pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An X server of the test's own (Xvfb, 1024x768, 24 bits) on the first free display number,
// driven the way a user would: screenshots, windows found by title, mouse clicks. Stopped by
// the destructor.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // Nothing when the screen cannot be read.
    std::optional<ScreenImage> screenshot() const;
    // Writes the screen as a PNG file.
    bool saveScreenshot(const std::filesystem::path& png) const;
    // The first visible window with exactly this title, once it is mapped; nothing after a
    // generous deadline.
    std::optional<WindowGeometry> waitForWindow(const std::string& title) const;
    // Whether a visible window with exactly this title exists now.
    bool hasWindow(const std::string& title) const;
    // A left click at a screen position.
    bool click(int x, int y) const;

private:
    ProcessResult runTool(const std::vector<std::string>& words) const;

    std::unique_ptr<ChildProcess> server_;
    TempDir folder_;
    std::string name_;
};

}  // namespace Korvane::Test
