/*
 * Starts an Xvfb server on a free display number and lets tests run X tools against it, capture
 * the screen and find or click windows. The constructor launches Xvfb through sh so that
 * descriptor 3 goes to a file, then polls that file until the server writes its number; name_ then
 * feeds DISPLAY to every tool. Screenshots come from xwd piped through xwdtopnm and are parsed
 * here into packed RGB pixels. Window lookup polls xdotool until a title matches.
 */
#include "tests/support/VirtualDisplay.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/FileBytes.h"
#include "tests/support/InstallerScript.h"

namespace Korvane::Test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// A binary portable pixmap ("P6"), as xwdtopnm writes it: 8 bits per channel, or 16 (big
// endian) for some windows' visuals.
std::optional<ScreenImage> parsePixmap(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    if (magic != "P6" || width <= 0 || height <= 0 || (maxValue != 255 && maxValue != 65535)) {
        return std::nullopt;
    }
    // tellg stands just after the max value, and the single whitespace after it is skipped: for
    // "P6 1024 768 255\n" the samples begin right after the newline.
    const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;  // one blank follows
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t sampleBytes = maxValue == 255 ? 1 : 2;
    // Rejects truncated output before any sample is read.
    if (bytes.size() < start + 3 * count * sampleBytes) {
        return std::nullopt;
    }
    ScreenImage image{width, height, std::vector<std::uint32_t>(count)};
    const auto* samples = reinterpret_cast<const unsigned char*>(bytes.data() + start);
    for (std::size_t i = 0; i < count; ++i) {
        // Packs red, green and blue as 0xRRGGBB: samples 255, 128 and 0 give 0xFF8000.
        std::uint32_t pixel = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            // The high byte of a 16-bit sample is its 8-bit value.
            pixel = (pixel << 8) | samples[(3 * i + channel) * sampleBytes];
        }
        image.pixels[i] = pixel;
    }
    return image;
}

// Returns the integer after "NAME=" on the first line that starts with it, so "WIDTH=640" gives
// 640 for WIDTH. The "=" keeps X from matching a longer name, and a value that is not a number
// makes stoi throw.
std::optional<int> shellValue(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + "=", 0) == 0) {
            return std::stoi(line.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

// If the server exits or the deadline passes first, the constructor returns without setting name_.
VirtualDisplay::VirtualDisplay() {
    const std::filesystem::path number = folder_ / "display";
    // -displayfd: the server picks a free number and writes it once it accepts clients.
    server_ = std::make_unique<ChildProcess>(
        "/bin/sh", std::vector<std::string>{"sh", "-c",
                                            "exec Xvfb -displayfd 3 -screen 0 1024x768x24 "
                                            "-nolisten tcp 3>" +
                                                shellQuoted(number.string())});
    const auto deadline = Clock::now() + kDeadline;
    // waitFor with a zero timeout only checks whether the server has ended.
    while (Clock::now() < deadline && !server_->waitFor(std::chrono::milliseconds(0))) {
        const std::string text = readFileBytes(number);
        // Waiting for the newline means a partly written number is never taken; "99\n" gives the
        // name ":99".
        if (text.find('\n') != std::string::npos) {
            name_ = ":" + text.substr(0, text.find('\n'));
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

VirtualDisplay::~VirtualDisplay() {
    server_.reset();  // kills and reaps the server before its folder goes
}

// Runs the words through env with DISPLAY set, so words[0] is looked up on PATH and only that tool
// sees this display.
ProcessResult VirtualDisplay::runTool(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + name_};
    argv.insert(argv.end(), words.begin(), words.end());
    return runProcess("/usr/bin/env", argv);
}

// The exit code is that of xwdtopnm, the last command; a nonzero code or output that does not
// parse gives no image.
std::optional<ScreenImage> VirtualDisplay::screenshot() const {
    const ProcessResult shot = runProcess(
        "/bin/sh", {"sh", "-c", "xwd -root -silent -display " + name_ + " | xwdtopnm 2>/dev/null"});
    return shot.exitCode == 0 ? parsePixmap(shot.output) : std::nullopt;
}

// pamdepth 255 brings 16-bit samples down to 8 bits before pnmtopng; the result is pnmtopng's exit
// code, and the target path is shell-quoted.
bool VirtualDisplay::saveScreenshot(const std::filesystem::path& png) const {
    return runProcess("/bin/sh", {"sh", "-c",
                                  "xwd -root -silent -display " + name_ +
                                      " | xwdtopnm 2>/dev/null | pamdepth 255 | pnmtopng > " +
                                      shellQuoted(png.string())})
               .exitCode == 0;
}

// The title goes into a pattern anchored at both ends, so only the whole name matches. The first
// window listed is measured, and an empty search or incomplete geometry retries until the
// deadline.
std::optional<WindowGeometry> VirtualDisplay::waitForWindow(const std::string& title) const {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        const ProcessResult found =
            runTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found.exitCode == 0 && !found.output.empty()) {
            const std::string window = found.output.substr(0, found.output.find('\n'));
            const ProcessResult shape =
                runTool({"xdotool", "getwindowgeometry", "--shell", window});
            const auto x = shellValue(shape.output, "X");
            const auto y = shellValue(shape.output, "Y");
            const auto width = shellValue(shape.output, "WIDTH");
            const auto height = shellValue(shape.output, "HEIGHT");
            if (x && y && width && height) {
                return WindowGeometry{*x, *y, *width, *height};
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

// A single check, with no waiting.
bool VirtualDisplay::hasWindow(const std::string& title) const {
    const ProcessResult found =
        runTool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    return found.exitCode == 0 && !found.output.empty();
}

// Moves the pointer to the screen coordinates and presses button 1 there, in one xdotool call.
bool VirtualDisplay::click(int x, int y) const {
    return runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"})
               .exitCode == 0;
}

}  // namespace Korvane::Test
