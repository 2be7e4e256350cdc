/*
 * Runs the real publish-releases and update-product tools end to end. Each test builds a catalog
 * of release JSON files and installer scripts in a temporary directory, publishes it to a site,
 * serves that site with nginx on a free loopback port, and runs update-product against it. The
 * fixture's constructor seeds two releases, and publishAndServe must run before any update.
 * updateProduct only builds an argument list, which runProcess or ChildProcess then launches.
 * Results are read from the installed marker files, the tool's exit code and output, and nginx's
 * access log.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/FileBytes.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitForFile.h"

namespace Korvane::Test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// A catalog published by publish-releases and served by a real nginx on loopback with the
// server block it generated; the engine's headless driver updates the product "demo" from it.
// Release 1.0 is in the default channel, 1.2 in "beta"; each installer records its words.
class PublishedSiteTest : public ::testing::Test {
protected:
    // Both directories exist before any release is written; the "installed-<version>" files, which
    // the installers write when they run, show which release the updater picked.
    PublishedSiteTest() {
        fs::create_directories(dir / "catalog");
        fs::create_directories(dir / "downloads");
        addRelease("1.0", "");
        addRelease("1.2", "beta");
    }

    // An empty channel puts the release in the default channel; padding only makes the installer
    // file longer.
    void addRelease(const std::string& version, const std::string& channel,
                    const std::string& padding = {}) {
        const std::string installer = "setup-" + version + ".sh";
        writeInstallerScript(dir / "catalog" / installer, dir / ("installed-" + version));
        if (!padding.empty()) {
            // Never read: the script ends before it.
            writeFileBytes(dir / "catalog" / installer,
                           readFileBytes(dir / "catalog" / installer) + "#" + padding + "\n");
        }
        // The metadata names the installer by file name alone, relative to the catalog directory.
        writeFileBytes(dir / "catalog" / ("demo-" + version + ".json"),
                       R"({"product_sku": "demo", "type": "soft", "platform": "windows", )"
                       R"("version": ")" +
                           version + R"(", "file": ")" + installer + R"(", "channel": ")" +
                           channel + "\"}");
    }

    // Publishes the catalog and serves it; extra goes into nginx's http block first.
    void publishAndServe(const std::string& extra = {}) {
        // An ASSERT in this void helper returns only from the helper, which is why every caller
        // wraps it in ASSERT_NO_FATAL_FAILURE.
        const ProcessResult published =
            runProcess(PUBLISH_RELEASES_EXECUTABLE,
                       {PUBLISH_RELEASES_EXECUTABLE, "--catalog", (dir / "catalog").string(),
                        "--out", (dir / "site").string(), "--base-url", server});
        ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
        // nginx serves the server block that publish-releases wrote, so the URLs it answers are
        // the ones generated for --base-url.
        nginx = std::make_unique<NginxServer>(extra + "\ninclude " +
                                              (dir / "site" / "nginx-site.conf").string() + ";");
        // If nothing listens on the chosen port, the test fails and prints nginx's error log.
        ASSERT_TRUE(nginx->waitUntilListening(port)) << nginx->errorLog();
    }

    // This only builds argv: the executable is repeated as argv[0], and the caller's words follow
    // the fixed options.
    Words updateProduct(const Words& extra = {}) const {
        Words argv = {
            UPDATE_PRODUCT_EXECUTABLE,   "--product-sku", "demo", "--server", server, "--downloads",
            (dir / "downloads").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // Declared first, so it exists before the environment entries that use its path; because
    // members are destroyed in reverse order, it also outlives nginx.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", dir.path().string()};
    // port is declared before server, which is built from it; swapping the two declarations would
    // read port before it is set.
    const std::uint16_t port = NginxServer::freePort();
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    // Stays empty until publishAndServe runs, so any test that uses nginx-> must call that first.
    std::unique_ptr<NginxServer> nginx;
};

// With no affinity the updater installs 1.0, with beta it installs 1.2, and with the unknown
// channel nightly it still gets 1.0 from the default channel.
TEST_F(PublishedSiteTest, AffinityHeaderChoosesTheChannel) {
    ASSERT_NO_FATAL_FAILURE(publishAndServe());
    const struct {
        Words affinity;
        const char* installed;
    } cases[] = {{{}, "1.0"}, {{"--affinity", "beta"}, "1.2"}, {{"--affinity", "nightly"}, "1.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        // Clearing both markers on every pass keeps a file left by an earlier case from satisfying
        // this one.
        fs::remove(dir / "installed-1.0");
        fs::remove(dir / "installed-1.2");

        const ProcessResult run = runProcess(UPDATE_PRODUCT_EXECUTABLE, updateProduct(c.affinity));

        EXPECT_EQ(run.exitCode, 0) << run.output << nginx->accessLog();
        // The installer records the words it was run with, so both silent-install flags must have
        // reached it.
        EXPECT_EQ(recordedWords(dir / ("installed-" + std::string(c.installed))),
                  (Words{"/VERYSILENT", "/NORESTART"}));
    }
}

TEST_F(PublishedSiteTest, DownloadCutByTheServerResumesWithARange) {
    // 3 << 20 is 3145728 bytes of padding, so under the 512 KB/s limit below, fetching 1.1 takes
    // about six seconds; the run is expected to install 1.1 rather than 1.0.
    addRelease("1.1", "", std::string(3 << 20, '#'));
    // Slow enough that the transfer is still running when the worker is killed.
    ASSERT_NO_FATAL_FAILURE(publishAndServe("limit_rate 512k;"));
    ChildProcess update(UPDATE_PRODUCT_EXECUTABLE, updateProduct());

    const fs::path partial = dir / "downloads" / "setup-1.1.sh";
    // file_size reports an error while the partial file does not exist yet, and that counts as
    // zero bytes.
    const auto downloaded = [&] {
        std::error_code missing;
        const std::uintmax_t size = fs::file_size(partial, missing);
        return missing ? 0 : size;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls every 10 ms until 300000 bytes have arrived, which takes about 0.6 s at the rate
    // limit, or until 30 s have passed.
    while (downloaded() < 300000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(downloaded(), 300000u);
    const std::optional<pid_t> worker = nginx->workerPid();
    ASSERT_TRUE(worker);
    // Killing nginx's worker cuts the connection in the middle of the transfer.
    ASSERT_EQ(::kill(*worker, SIGKILL), 0);

    // An empty optional means the updater did not finish within 60 s.
    const std::optional<ProcessResult> run = update.waitFor(60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0) << run->output;
    EXPECT_NE(run->output.find("status 6"), std::string::npos) << "interrupted once";
    EXPECT_TRUE(waitForFile(dir / "installed-1.1"));
    const std::string log = nginx->accessLog();
    // A 206 reply to a request whose log line carries "bytes=" shows that the second attempt asked
    // for a Range and received only the rest of the file.
    EXPECT_NE(log.find("206 \"GET /files/demo/1.1/setup-1.1.sh HTTP/1.1\" \"bytes="),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace Korvane::Test
