/*
 * Runs the built updater executable as a child process, with HOME, the folder root, logging and
 * DISPLAY pointed at a temporary directory and a private virtual display, against a loopback
 * server. That server answers the release query for "SKU" with a download of a shell-script
 * installer. Results come from several places: the exit code and output, the files the installer
 * and product scripts write with their words, the requests the server recorded, and, for the
 * window cases, screenshots and clicks on the virtual display. Lines of the form "Message: ..." in
 * the output track what the panel showed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/FileBytes.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/ResourcesReply.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WaitForFile.h"

namespace Korvane::Test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// Bounds each wait for the updater to end and for a logged message.
constexpr auto kRunDeadline = 60s;
const std::string kTitle = "Auto Update";
// Plain RGB with no alpha byte, as the screenshot's `at` returns it.
constexpr std::uint32_t kButtonColour = 0x47464D;
constexpr std::uint32_t kBarFill = 0x00BCFA;
constexpr std::uint32_t kBarBackground = 0xEEEEEE;

// Where the 500x120 panel lies on the screen: below the title bar, inside the window's border.
struct PanelOnScreen {
    int x = 0;
    int y = 0;

    // The border is split evenly, so with a window 504 wide each side has (504-500)/2 = 2 pixels.
    // The panel then starts at window.x+2, and its top is 120+2 above the window's bottom edge,
    // which puts it below the title bar.
    explicit PanelOnScreen(const WindowGeometry& window)
        : x(window.x + (window.width - 500) / 2),
          y(window.y + window.height - 120 - (window.width - 500) / 2) {}
};

// How many pixels of a colour lie in a rectangle of the screen.
int countColour(const ScreenImage& image, int x, int y, int width, int height,
                std::uint32_t colour) {
    int count = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            count += image.at(column, row) == colour ? 1 : 0;
        }
    }
    return count;
}

// The real updater on a virtual display of its own, against a resources server on loopback
// whose product "SKU" has a shell script for installer. The product to start again is a script
// that records the words it gets.
class UpdaterWindowTest : public ::testing::Test {
protected:
    // The product script records its words into "relaunched" and must be executable to be started.
    // The server then points the release reply's download at its own /dl/setup.sh.
    UpdaterWindowTest() {
        fs::create_directories(dir / "home");
        fs::create_directories(product.parent_path());
        writeInstallerScript(product, dir / "relaunched");
        fs::permissions(product, fs::perms::owner_exec, fs::perm_options::add);
        serveInstaller("exit 0");
        server.script("/api/resources/soft/SKU/windows/latest",
                      Reply::ok(skuReleaseReply(server.url("/dl/setup.sh"))));
    }

    // The installer records its words, then runs `then`.
    void serveInstaller(const std::string& then, Reply reply = {}) {
        // The served body is the script's bytes as written, and the passed reply can carry a cut
        // or a stall.
        writeInstallerScript(dir / "setup.sh", dir / "installed", then);
        reply.body = ReplyBody::text(readFileBytes(dir / "setup.sh"));
        server.script("/dl/setup.sh", std::move(reply));
    }

    Words updaterWords(const Words& relaunch) const {
        // The server URL is at index 4 and "--" at index 5. Tests rely on this to replace the URL
        // and to insert options before the relaunch words.
        Words argv = {UPDATER_EXECUTABLE, "--product-sku", "SKU", "--server", server.url(""), "--"};
        argv.insert(argv.end(), relaunch.begin(), relaunch.end());
        return argv;
    }

    ProcessResult runUpdater(const Words& argv) {
        ChildProcess updater(UPDATER_EXECUTABLE, argv);
        const std::optional<ProcessResult> result = updater.waitFor(kRunDeadline);
        EXPECT_TRUE(result) << "the updater did not end: " << updater.outputSoFar();
        // On timeout the test is already marked failed; the default result makes the remaining
        // checks fail instead of throwing.
        return result.value_or(ProcessResult{});
    }

    // Waits until the updater has logged the message.
    bool waitForMessage(const ChildProcess& updater, const std::string& message) {
        const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            // Polls the output every 20 ms until the line appears or the deadline passes.
            if (updater.outputSoFar().find("Message: " + message) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::optional<Words> relaunchedWith() { return recordedWordsOnceWritten(dir / "relaunched"); }

    // The relaunch is started before the updater ends; a product that was started has written
    // its words moments later.
    bool productStarted() {
        // A fixed wait before checking for the file, since a product that was never started leaves
        // nothing to wait for.
        std::this_thread::sleep_for(300ms);
        return fs::exists(dir / "relaunched");
    }

    static std::optional<Words> recordedWordsOnceWritten(const fs::path& record) {
        if (!waitForFile(record)) {
            return std::nullopt;
        }
        return recordedWords(record);
    }

    TempDir dir;
    // Constructed after dir, which it reads; members are built in declaration order, so dir and
    // display must stay above the entries that use them.
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", dir.path().string()};
    ScopedEnv log{"KORVANE_LOG", "window:info,update_manager:info"};
    VirtualDisplay display;
    ScopedEnv displayName{"DISPLAY", display.name()};
    TestServer server;
    const fs::path product = dir / "My Product" / "product.sh";
    const fs::path downloads = dir / "home" / "Downloads";
};

TEST_F(UpdaterWindowTest, SuccessfulUpdateInstallsSilentlyAndRelaunchesTheProduct) {
    ASSERT_TRUE(display.running());
    const ProcessResult run = runUpdater([&] {
        Words argv = updaterWords({product.string(), "two words", "--flag"});
        // Inserted before "--", so "--affinity beta" is read as an updater option and not as a
        // relaunch word. The first request must then carry it as Api-Affinity.
        argv.insert(argv.begin() + 5, {"--affinity", "beta"});
        return argv;
    }());

    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    // A run started by the updater itself gets these silent switches. The product gets only the
    // words after its own path.
    EXPECT_EQ(recordedWordsOnceWritten(dir / "installed"), (Words{"/VERYSILENT", "/NORESTART"}));
    EXPECT_EQ(relaunchedWith(), (Words{"two words", "--flag"}));
    EXPECT_FALSE(fs::exists(downloads / "setup.sh"))
        << "the installer is deleted after the install";
    EXPECT_NE(run.output.find("Message: Downloading latest version..."), std::string::npos);
    EXPECT_NE(run.output.find("Message: Install in progress..."), std::string::npos);
    EXPECT_EQ(server.requests().front().header("Api-Affinity"), "beta");
}

TEST_F(UpdaterWindowTest, DownloadCutSixTimesFailsAndTurnsAutomaticUpdatesOff) {
    Reply cut;
    // Every attempt is cut after 100 bytes of a body over 4096 bytes, so the download can never
    // finish. The updater still exits 0, and it relaunches the product with --disable-auto-update
    // appended.
    cut.honourRange = true;
    cut.closeAfter = 100;  // of a reply that is longer than that
    serveInstaller("exit 0\n" + std::string(4096, '#'), cut);

    const ProcessResult run = runUpdater(updaterWords({product.string(), "a"}));

    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Message: Update failed."), std::string::npos) << run.output;
    EXPECT_EQ(relaunchedWith(), (Words{"a", "--disable-auto-update"}));
    int downloads = 0;
    for (const RecordedRequest& request : server.requests()) {
        downloads += request.target == "/dl/setup.sh" ? 1 : 0;
    }
    EXPECT_EQ(downloads, 6) << "one download and five restarts";
    EXPECT_FALSE(fs::exists(dir / "installed"));
}

TEST_F(UpdaterWindowTest, UnreachableServerEndsBeforeAnyWindow) {
    Words argv = updaterWords({product.string()});
    // Nothing is expected to listen on port 1 of loopback. The updater must then exit 1 before it
    // logs any message, which means before its window appears.
    argv[4] = "http://127.0.0.1:1";

    const ProcessResult run = runUpdater(argv);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output.find("Message:"), std::string::npos) << run.output;
    EXPECT_FALSE(productStarted());
}

TEST_F(UpdaterWindowTest, FailedInstallOffersTheInstallerAgainAndQuitEndsWithoutRelaunch) {
    serveInstaller("exit 3");
    ChildProcess updater(UPDATER_EXECUTABLE, updaterWords({product.string()}));
    // Waits for the log line first, then for the window, then for one repaint, so the screenshot
    // shows the failed state.
    ASSERT_TRUE(waitForMessage(updater, "Install failed.")) << updater.outputSoFar();
    const std::optional<WindowGeometry> window = display.waitForWindow(kTitle);
    ASSERT_TRUE(window);
    const PanelOnScreen panel(*window);
    std::this_thread::sleep_for(200ms);  // the next repaint after the change

    const std::optional<ScreenImage> screen = display.screenshot();
    ASSERT_TRUE(screen);
    // Both buttons, and no trace of the bar whose place they take.
    EXPECT_GT(countColour(*screen, panel.x + 70, panel.y + 65, 110, 30, kButtonColour), 1000);
    EXPECT_GT(countColour(*screen, panel.x + 320, panel.y + 65, 110, 30, kButtonColour), 1000);
    for (std::uint32_t barColour : {kBarFill, kBarBackground}) {
        EXPECT_EQ(countColour(*screen, panel.x + 25, panel.y + 55, 450, 40, barColour), 0);
    }
    EXPECT_TRUE(fs::exists(downloads / "setup.sh")) << "kept for \"Launch Installer\"";

    // "Launch Installer" runs it again, with its own interface this time.
    fs::remove(dir / "installed");
    // The centre of "Launch Installer" (70+55, 65+15). Launched from the button, the installer
    // gets no words at all.
    ASSERT_TRUE(display.click(panel.x + 125, panel.y + 80));
    EXPECT_EQ(recordedWordsOnceWritten(dir / "installed"), Words{});

    ASSERT_TRUE(display.click(panel.x + 375, panel.y + 80));  // "Quit"
    const std::optional<ProcessResult> run = updater.waitFor(kRunDeadline);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_FALSE(productStarted());
}

TEST_F(UpdaterWindowTest, ClosingTheWindowEarlyEndsWithoutRelaunch) {
    Reply stalled;
    // The reply stalls after 10 bytes for 60 s, so the window is still open and the download still
    // under way when the close button is clicked.
    stalled.stallAfter = 10;
    stalled.stallFor = 60s;
    serveInstaller("exit 0", stalled);
    ChildProcess updater(UPDATER_EXECUTABLE, updaterWords({product.string()}));
    const std::optional<WindowGeometry> window = display.waitForWindow(kTitle);
    ASSERT_TRUE(window) << updater.outputSoFar();

    // The close button sits at the right end of the 46-pixel title bar.
    ASSERT_TRUE(display.click(window->x + window->width - 30, window->y + 23));
    // Gone from the screen at once, though the stalled download holds the process a while.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls for up to 5 s for the window to go away.
    while (display.hasWindow(kTitle) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(display.hasWindow(kTitle));
    const std::optional<ProcessResult> run = updater.waitFor(kRunDeadline);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0);
    // Closing the window is not reported as a failed update, and it does not start the product.
    EXPECT_EQ(run->output.find("Message: Update failed."), std::string::npos);
    EXPECT_FALSE(productStarted());
}

TEST_F(UpdaterWindowTest, BadCommandLinePrintsTheUsageAndShowsNoWindow) {
    // --product-sku is missing, so the updater prints the usage text, exits 1 and makes no
    // request.
    const ProcessResult run = runUpdater({UPDATER_EXECUTABLE, "--server", server.url("")});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output,
              "Usage: updater --product-sku SKU [--server URL] [--affinity AFFINITY] "
              "[-- RELAUNCH_ARG [RELAUNCH_ARG ...]]\n"
              "Example: updater --product-sku myproduct --affinity staging -- "
              "\"/Application/Korvane/My Product.app\" myarg1 myarg2\n");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterWindowTest, WithoutADisplayTheUpdaterSaysSoAndStartsNothing) {
    // DISPLAY unset, set to an empty string, and set to a display number from the process id that
    // no server is expected to serve. Each must end with exit 1 and the message on stderr, before
    // any request is made.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{":" + std::to_string(60000 + ::getpid() % 5000)}}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ScopedEnv noDisplay("DISPLAY", value);
        const ProcessResult run = runUpdater(updaterWords({product.string()}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("updater: no display available"), std::string::npos)
            << run.errors;
        EXPECT_TRUE(server.requests().empty());
        EXPECT_FALSE(productStarted());
    }
}

// An update that fails at once (the installer is missing on the server) hands the product's
// words back with automatic updates turned off.
TEST_F(UpdaterWindowTest, RelaunchWordsAfterAFailedUpdate) {
    // A 404 for the installer makes every case fail at once, with "Update failed." logged.
    server.script("/dl/setup.sh", Reply::withStatus(404));
    struct Case {
        Words relaunchWords;  // after "--"; {product} and {dir} are filled in
        int exitCode;
        std::optional<Words> received;  // nothing: the product is not started
    };
    // Quotes around words are removed, an empty word is kept, and "--" after the product is passed
    // on as a word. With no relaunch words at all the exit is 0 and nothing starts. An empty
    // product path, a missing file or a directory gives exit 1.
    const Case cases[] = {
        {{"{product}", "a"}, 0, Words{"a", "--disable-auto-update"}},
        {{"{product}", "two words", ""}, 0, Words{"two words", "", "--disable-auto-update"}},
        {{"\"{product}\"", "\"already quoted\"", "end\""},
         0,
         Words{"already quoted", "end", "--disable-auto-update"}},
        {{"{product}", "--", "--product-sku", "B"},
         0,
         Words{"--", "--product-sku", "B", "--disable-auto-update"}},
        {{}, 0, std::nullopt},
        {{"", "{product}"}, 1, std::nullopt},
        {{"{dir}/missing"}, 1, std::nullopt},
        {{"{dir}/home"}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        Words words;
        std::string shown;
        for (const std::string& word : c.relaunchWords) {
            std::string expanded = word;
            for (const auto& [name, value] :
                 {std::pair<std::string, std::string>{"{product}", product.string()},
                  {"{dir}", dir.path().string()}}) {
                // Only the first occurrence of each placeholder in a word is replaced.
                if (const std::size_t at = expanded.find(name); at != std::string::npos) {
                    expanded.replace(at, name.size(), value);
                }
            }
            words.push_back(expanded);
            // Each raw word is shown in brackets so that empty words are visible in the trace.
            shown += "[" + word + "]";
        }
        SCOPED_TRACE(shown);
        // Removed so that each case sees only its own relaunch.
        fs::remove(dir / "relaunched");

        const ProcessResult run = runUpdater(updaterWords(words));

        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_NE(run.output.find("Message: Update failed."), std::string::npos);
        if (c.received) {
            EXPECT_EQ(relaunchedWith(), c.received);
        } else {
            EXPECT_FALSE(productStarted());
        }
    }
}

}  // namespace
}  // namespace Korvane::Test
