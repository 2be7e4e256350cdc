/*
 * Runs update-product against an in-process TestServer on loopback. The server serves a release
 * description for product "SKU" and a shell-script installer. The installer's exit code is read
 * from the file "code" in the temporary directory, so a test chooses the install's result by
 * writing that file before each run. Each run is then checked for the tool's exit code, its
 * printed status and outcome lines, the headers the server received, and whether the downloaded
 * installer was left in place.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/FileBytes.h"
#include "tests/support/ResourcesReply.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

namespace Korvane::Test {
namespace {

namespace fs = std::filesystem;

// A resources server on loopback whose product "SKU" is installed by a shell script that exits
// with the code written beside it.
class UpdateProductTest : public ::testing::Test {
protected:
    UpdateProductTest() {
        // The script reads the code file when it runs, so one served script covers every case.
        server.script("/dl/setup.sh",
                      Reply::ok("#!/bin/sh\nexit $(cat '" + (dir / "code").string() + "')\n"));
        // The release description points its download at the script's URL on this same server.
        server.script("/api/resources/soft/SKU/windows/latest",
                      Reply::ok(skuReleaseReply(server.url("/dl/setup.sh"))));
        fs::create_directories(dir / "downloads");
    }

    ProcessResult updateProduct(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {UPDATE_PRODUCT_EXECUTABLE,
                                         "--product-sku",
                                         "SKU",
                                         "--server",
                                         server.url(""),
                                         "--downloads",
                                         (dir / "downloads").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Blocks until the tool exits and returns its exit code and output.
        return runProcess(UPDATE_PRODUCT_EXECUTABLE, argv);
    }

    // Declared before the environment entries, which read its path during construction.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", dir.path().string()};
    TestServer server;
};

TEST_F(UpdateProductTest, OutcomeTable) {
    const struct {
        const char* exitCode;
        int result;
        const char* outcome;
        bool installerKept;  // for "Launch Installer" after a failed install
    } cases[] = {{"0", 0, "outcome: installed", false}, {"3", 1, "outcome: install failed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        writeFileBytes(dir / "code", c.exitCode);
        const ProcessResult run = updateProduct({"--affinity", "beta"});
        EXPECT_EQ(run.exitCode, c.result) << run.output;
        // Both outcomes must first report the installer as available.
        EXPECT_NE(run.output.find("status 8 installer available"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.outcome), std::string::npos) << run.output;
        // The --affinity value reaches the server as the Api-Affinity header of the first request
        // it recorded.
        EXPECT_EQ(server.requests().front().header("Api-Affinity"), "beta");
        EXPECT_EQ(fs::exists(dir / "downloads" / "setup.sh"), c.installerKept);
    }
}

TEST_F(UpdateProductTest, UpdateThatCannotBeginAndBadCommandLines) {
    // Running with no options, or with an unknown option, ends with exit code 2.
    EXPECT_EQ(runProcess(UPDATE_PRODUCT_EXECUTABLE, {UPDATE_PRODUCT_EXECUTABLE}).exitCode, 2);
    EXPECT_EQ(runProcess(UPDATE_PRODUCT_EXECUTABLE,
                         {UPDATE_PRODUCT_EXECUTABLE, "--product-sku", "SKU", "--what", "x"})
                  .exitCode,
              2);
    // Nothing is expected to listen on loopback port 1, so fetching the release fails and the tool
    // exits 1 with the cannot-begin outcome.
    const ProcessResult unreachable = runProcess(
        UPDATE_PRODUCT_EXECUTABLE,
        {UPDATE_PRODUCT_EXECUTABLE, "--product-sku", "SKU", "--server", "http://127.0.0.1:1"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_NE(unreachable.output.find("outcome: the update cannot begin"), std::string::npos)
        << unreachable.output;
}

}  // namespace
}  // namespace Korvane::Test
