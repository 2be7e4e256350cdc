/*
 * Drives UpdateManager end to end against a loopback TestServer that serves one release reply and
 * its installer, with the engine's folders in a temporary tree. The engine moves a product on only
 * when UpdateStates and ProcessInstallResults run, so tests call them through pumpUntil, except
 * where a single step is checked on its own. Status changes reach listeners as
 * ProductChangedEvent, download progress as DownloadProgressEvent and install ends as
 * InstallFinishedEvent, and the recorders collect them. A download ends in an installer file with
 * a confirm file beside it, from which later steps derive the status again. Installs go through
 * InstallThread's bounded queue.
 */
#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA2Engine.h>
#include <Poco/Zip/Compress.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/Resources.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/Ed25519KeyPair.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ResourcesReply.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/install/InstallThread.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::eventually;
using Korvane::Test::Reply;
using Korvane::Test::ReplyBody;
using Korvane::Test::ScopedEnv;
using Korvane::Test::skuReleaseReply;
using Korvane::Test::TempDir;
using Korvane::Test::TestServer;
using Korvane::Test::writeFileBytes;
namespace fs = std::filesystem;

// Size of the generated installer; the release reply states it along with the MD5 of the same
// generated bytes.
constexpr std::uint64_t kSize = 300000;

// Hex MD5 of the bytes, in the form carried by the release reply's checksum field.
std::string md5Of(const std::string& bytes) {
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Records, at each ProductChangedEvent, the status the product has at that moment, and keeps every
// progress event in order.
struct StatusRecorder : IEventListener<ProductChangedEvent>, IEventListener<DownloadProgressEvent> {
    explicit StatusRecorder(UpdateManager& engine) : engine(engine) {
        engine.EventSource<ProductChangedEvent>::AddListener(this);
        engine.EventSource<DownloadProgressEvent>::AddListener(this);
    }
    void OnEvent(const ProductChangedEvent& event) override {
        statuses.push_back(engine.GetProduct(event.key).installer.status);
    }
    void OnEvent(const DownloadProgressEvent& event) override { progress.push_back(event); }

    UpdateManager& engine;
    std::vector<int> statuses;  // the status each ProductChangedEvent found
    std::vector<DownloadProgressEvent> progress;
};

// One product "SKU" whose latest release is a 300000-byte installer on a loopback server; the
// engine's folders live in a temporary tree.
class OrchestrationTest : public ::testing::Test {
protected:
    // Resources is destroyed first so that the next instance reads the folder variables the
    // members have just set.
    OrchestrationTest() {
        Resources::destroyInstance();
        Reply installer = Reply::ok(ReplyBody::generated(kSize));
        // Range requests are answered, so a resumed download receives only the missing tail.
        installer.honourRange = true;
        server.script("/dl/SKU.exe", installer);
        server.script(
            "/api/resources/soft/SKU/windows/latest",
            Reply::ok(skuReleaseReply(server.url("/dl/SKU.exe"),
                                      R"("size":")" + std::to_string(kSize) + R"(","checksum":")" +
                                          md5Of(ReplyBody::generatedBytes(0, kSize)) + R"(")")));
        // The Downloads folder exists before the engine is built and writes the installer into it.
        fs::create_directories(root / "Downloads");
        engine = std::make_unique<UpdateManager>("", server.url(""));
    }
    ~OrchestrationTest() override {
        // The engine goes first, while Resources and the environment are still in place.
        engine.reset();
        Resources::destroyInstance();
    }

    void addProduct(const std::string& version = "0.0") {
        // Version 0.0 is older than the 2.4.1 release, so the product starts out needing an
        // update.
        engine->AddProduct(ProductInfo(key, "SKU", version, ""));
    }
    Installer& installer() { return engine->GetProduct(key).installer; }
    fs::path installerFile() const { return root / "Downloads" / "SKU.exe"; }

    // Runs the periodic steps until done() holds; false after a generous deadline.
    bool pumpUntil(const std::function<bool()>& done) {
        // Each round checks done() first, so no extra step runs once it holds. Otherwise it runs
        // one state update and collects install results, the steps that move a product on.
        return eventually(
            [&] {
                if (done()) {
                    return true;
                }
                engine->UpdateStates();
                engine->ProcessInstallResults();
                return false;
            },
            std::chrono::milliseconds(2));
    }
    bool pumpUntilStatus(int status) {
        return pumpUntil([&] { return installer().status == status; });
    }

    const ProductKey key{"SKU", "soft"};
    // Members are built in this order, so the folder variables are set before the server and
    // engine exist and are restored only after both are gone.
    TempDir root;
    ScopedEnv home{"HOME", root.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", root.path().string()};
    TestServer server;
    std::unique_ptr<UpdateManager> engine;
};

TEST_F(OrchestrationTest, DownloadEndsWithAConfirmedInstaller) {
    addProduct();
    StatusRecorder recorder(*engine);
    ASSERT_EQ(installer().status, ProductStatus::UpdateNeeded);
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    EXPECT_EQ(installer().status, ProductStatus::DownloadInProgress);
    ASSERT_TRUE(pumpUntilStatus(ProductStatus::InstallerAvailable)) << installer().status;
    EXPECT_TRUE(CheckConfirmFile(installerFile().string(), installer().ConfirmPath().string()));
    EXPECT_EQ(ConfirmedExtension(installerFile()), ".exe");
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_TRUE(recorder.progress.back().completed);
    EXPECT_EQ(recorder.progress.back().progress, 100.0);
    // Launching moved the status to in progress without any ProductChangedEvent; the only event
    // came with the available installer.
    EXPECT_EQ(recorder.statuses, (std::vector<int>{ProductStatus::InstallerAvailable}));
    // A later step derives it again from the files: still available.
    engine->UpdateStates();
    EXPECT_EQ(installer().status, ProductStatus::InstallerAvailable);
}

TEST_F(OrchestrationTest, ForcedDownloadOfAnUpToDateProductStartsOver) {
    addProduct("2.4.1");
    ASSERT_EQ(installer().status, ProductStatus::UpToDate);
    writeFileBytes(installerFile(), "stale");
    WriteConfirmFile(installerFile(), "", "");
    EXPECT_FALSE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(engine->LaunchDownload(key, true));
    EXPECT_EQ(installer().status, ProductStatus::DownloadInProgress);
    // Waits for the download job itself, since no periodic step is needed to see the file.
    engine->GetProduct(key).downloader->task.wait();
    // With no Range header and a full-size file, the stale bytes were not kept as a starting
    // point.
    EXPECT_EQ(server.requests().back().header("Range"), std::nullopt);
    EXPECT_EQ(fs::file_size(installerFile()), kSize);
}

TEST_F(OrchestrationTest, PausedDownloadResumesFromTheBytesOnDisk) {
    addProduct();
    writeFileBytes(installerFile(), ReplyBody::generatedBytes(0, 100000));
    // A periodic step alone leaves the status at UpdateNeeded despite the partial file; the direct
    // UpdateStatus call below is what finds the file.
    engine->UpdateStates();
    ASSERT_EQ(installer().status, ProductStatus::UpdateNeeded) << "derived only from 5, 6, 8";
    installer().UpdateStatus("0.0", "2.4.1");
    ASSERT_EQ(installer().status, ProductStatus::DownloadPaused);
    EXPECT_EQ(installer().downloadedBytes, 100000u);
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(pumpUntilStatus(ProductStatus::InstallerAvailable)) << installer().status;
    // The resumed request starts at byte 67232, 32768 bytes short of the 100000 on disk, and the
    // download still completes.
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=67232-");
}

TEST_F(OrchestrationTest, FailedDownloadStartsFromZeroNextTime) {
    addProduct();
    server.script("/dl/SKU.exe", Reply::withStatus(404));
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(pumpUntilStatus(ProductStatus::DownloadError));
    writeFileBytes(installerFile(), ReplyBody::generatedBytes(0, 100000));  // a partial file
    // The error is not replaced by a state derived from the partial file.
    engine->UpdateStates();
    ASSERT_EQ(installer().status, ProductStatus::DownloadError) << "7 is not derived again";

    Reply ranged = Reply::ok(ReplyBody::generated(kSize));
    ranged.honourRange = true;
    server.script("/dl/SKU.exe", ranged);
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(pumpUntilStatus(ProductStatus::InstallerAvailable));
    // After an error, the next download asks for the whole file rather than a range.
    EXPECT_EQ(server.requests().back().header("Range"), std::nullopt);
}

TEST_F(OrchestrationTest, SignedReleaseIsConfirmedOnlyWhenItsSignatureHolds) {
    const std::string bytes = ReplyBody::generatedBytes(0, kSize);
    Poco::SHA2Engine digest(Poco::SHA2Engine::SHA_256);
    digest.update(bytes);
    const std::string sha256 = Poco::DigestEngine::digestToHex(digest.digest());
    const Korvane::Test::Ed25519KeyPair signingKey;
    // The signature covers the name, version, size and SHA-256, so one made for 2.4.0 must not
    // pass for the 2.4.1 release.
    const std::string good = signingKey.Sign(SignedReleaseText("SKU", "2.4.1", kSize, sha256));
    const std::string otherVersion =
        signingKey.Sign(SignedReleaseText("SKU", "2.4.0", kSize, sha256));
    struct Case {
        const char* name;
        bool keysBuiltIn;
        std::string signature;
        int status;
    };
    // Without built-in keys the signature is not checked, so even a wrong one is accepted. With
    // keys, a missing or wrong signature fails the download, and neither the installer nor its
    // confirm file is left behind.
    const Case cases[] = {
        {"good signature", true, good, ProductStatus::InstallerAvailable},
        {"signature of another version", true, otherVersion, ProductStatus::DownloadError},
        {"no signature", true, "", ProductStatus::DownloadError},
        {"no keys built in", false, otherVersion, ProductStatus::InstallerAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(
            "/api/resources/soft/SKU/windows/latest",
            Reply::ok(skuReleaseReply(server.url("/dl/SKU.exe"),
                                      R"("size":")" + std::to_string(kSize) + R"(","checksum":")" +
                                          md5Of(bytes) + R"(","sha256":")" + sha256 +
                                          R"(","signature":")" + c.signature + R"(")")));
        // A new engine is built for each case, so the previous case's keys and state are gone.
        engine = std::make_unique<UpdateManager>("", server.url(""));
        if (c.keysBuiltIn) {
            engine->releaseKeys =
                std::make_shared<ReleaseKeys>(std::vector<std::string>{signingKey.publicPem()});
        }
        addProduct();
        ASSERT_TRUE(engine->LaunchDownload(key, false));
        ASSERT_TRUE(
            pumpUntil([&] { return installer().status != ProductStatus::DownloadInProgress; }));
        EXPECT_EQ(installer().status, c.status);
        const bool confirmed = c.status == ProductStatus::InstallerAvailable;
        EXPECT_EQ(fs::exists(installer().ConfirmPath()), confirmed);
        EXPECT_EQ(fs::exists(installerFile()), confirmed);
        // Cancels the product's download before the next case replaces the engine.
        engine->CancelDownload(key);
    }
}

TEST_F(OrchestrationTest, CancelDuringADownloadStopsItAndRemovesTheFile) {
    Reply slow = Reply::ok(ReplyBody::generated(kSize));
    slow.trickleAfter = 100000;  // a byte at a time: the job sees the stop at the next one
    slow.trickleEvery = std::chrono::milliseconds(10);
    server.script("/dl/SKU.exe", slow);
    addProduct();
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    // Waits until the steady part is on disk, so the cancel lands while bytes are still trickling
    // in.
    ASSERT_TRUE(pumpUntil(
        [&] { return fs::exists(installerFile()) && fs::file_size(installerFile()) >= 100000; }));
    // The cancel removes the partial file at once but leaves the status to the periodic steps.
    ASSERT_TRUE(engine->CancelDownload(key));
    EXPECT_FALSE(fs::exists(installerFile()));
    EXPECT_EQ(installer().status, ProductStatus::DownloadInProgress);
    // The first step after the cancel reports paused, and the second falls back to needing an
    // update, with no file left.
    engine->UpdateStates();
    EXPECT_EQ(installer().status, ProductStatus::DownloadPaused);
    engine->UpdateStates();
    EXPECT_EQ(installer().status, ProductStatus::UpdateNeeded);
}

// The product's installer is a shell script that records its arguments and exits with the code
// written in a file beside it.
class InstallOrchestrationTest : public OrchestrationTest {
protected:
    // The script writes its arguments to args, sleeps a second while a hold file exists, touches
    // ended, then exits with the code read from the code file. The constructor downloads it
    // through the engine until the installer is available.
    InstallOrchestrationTest() {
        const std::string script =
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root / "args").string() + "'\n" + "[ -e '" +
            (root / "hold").string() + "' ] && sleep 1\ntouch '" + (root / "ended").string() +
            "'\nexit $(cat '" + (root / "code").string() + "')\n";
        server.script("/dl/SKU.exe", Reply::ok(script));
        server.script("/api/resources/soft/SKU/windows/latest",
                      Reply::ok(skuReleaseReply(server.url("/dl/SKU.exe"))));
        addProduct();
        engine->LaunchDownload(key, false);
        pumpUntilStatus(ProductStatus::InstallerAvailable);
    }

    std::string arguments() const {
        std::ifstream in(root / "args");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

struct InstallRecorder : IEventListener<ProductChangedEvent>, IEventListener<InstallFinishedEvent> {
    explicit InstallRecorder(UpdateManager& engine) : engine(engine) {
        engine.EventSource<ProductChangedEvent>::AddListener(this);
        engine.EventSource<InstallFinishedEvent>::AddListener(this);
    }
    void OnEvent(const ProductChangedEvent& event) override {
        statuses.push_back(engine.GetProduct(event.key).installer.status);
    }
    void OnEvent(const InstallFinishedEvent& event) override { finished.push_back(event); }

    UpdateManager& engine;
    std::vector<int> statuses;
    std::vector<InstallFinishedEvent> finished;
};

TEST_F(InstallOrchestrationTest, InstallerOutcomeTable) {
    ASSERT_EQ(installer().status, ProductStatus::InstallerAvailable);
    // The outcome is the status the install thread reports, which must appear among the recorded
    // events. The after value is what the steps derive once the result is processed: a failed exit
    // still leaves the installer available, while a removed file leads back to needing an update.
    const struct {
        const char* name;
        const char* exitCode;
        bool removeFile;
        int outcome;  // what the install thread reports
        int after;    // derived once the outcome is processed
    } cases[] = {
        {"exit 0", "0", false, ProductStatus::InstallComplete, ProductStatus::InstallerAvailable},
        {"exit 3", "3", false, ProductStatus::Error, ProductStatus::InstallerAvailable},
        {"a missing file", "0", true, ProductStatus::UpdateNeeded, ProductStatus::UpdateNeeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(root / "code", c.exitCode);
        InstallRecorder recorder(*engine);
        // The extra argument text is split at spaces and follows the silent switches the engine
        // adds in front of it.
        ASSERT_TRUE(engine->LaunchInstaller(key, true, "--mode quiet", ""));
        // A second launch is refused while the first is queued or running.
        EXPECT_FALSE(engine->LaunchInstaller(key, true, "", "")) << "9 is not 8";
        if (c.removeFile) {
            fs::remove(installerFile());
        }
        ASSERT_TRUE(pumpUntil([&] { return !recorder.finished.empty(); }));
        EXPECT_EQ(installer().status, c.after);
        EXPECT_FALSE(recorder.finished.front().success) << "version 0.0 is never up to date";
        EXPECT_NE(std::find(recorder.statuses.begin(), recorder.statuses.end(), c.outcome),
                  recorder.statuses.end());
        if (!c.removeFile) {
            EXPECT_EQ(arguments(), "/VERYSILENT\n/NORESTART\n--mode\nquiet\n");
        }
        // The recorder is local to this iteration, so it is taken off both event sources before it
        // goes out of scope.
        engine->EventSource<ProductChangedEvent>::RemoveListener(&recorder);
        engine->EventSource<InstallFinishedEvent>::RemoveListener(&recorder);
    }
}

TEST_F(InstallOrchestrationTest, FullQueueReturnsTheProductToAvailable) {
    writeFileBytes(root / "code", "0");
    writeFileBytes(root / "hold", "");
    CapturedLog log("update_manager:info,install:error");  // before the install thread starts
    // A command that keeps the thread busy while the queue fills up behind it.
    Installer blocker;
    blocker.installerFile = installerFile();
    blocker.status = ProductStatus::InstallInProgress;
    ASSERT_TRUE(InstallThread::Push(&blocker));
    std::vector<std::unique_ptr<Installer>> queued;
    // Fills the queue to kQueueCapacity; a push refused while the blocker still waits to be taken
    // is retried after a millisecond.
    while (queued.size() < InstallThread::kQueueCapacity) {
        queued.push_back(std::make_unique<Installer>());
        if (!InstallThread::Push(queued.back().get())) {
            queued.pop_back();  // the blocker was still waiting to be taken
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The launch itself is accepted although the queue is full. The failed push shows only in the
    // log and in the status the next step derives.
    ASSERT_TRUE(engine->LaunchInstaller(key, true, "", ""));
    engine->UpdateStates();
    EXPECT_EQ(installer().status, ProductStatus::InstallerAvailable);
    const std::string& text = log.text();
    EXPECT_NE(text.find("failed to be pushed in the queue."), std::string::npos) << text;
    EXPECT_NE(text.find("State for product SKU (soft) switch from installer start to installer "
                        "available"),
              std::string::npos)
        << text;
    // Without the hold file, later runs of the script end at once.
    fs::remove(root / "hold");
    engine.reset();  // waits for the blocker and drops the queued ones, which then may go
}

TEST_F(InstallOrchestrationTest, DestroyingTheEngineWaitsForTheRunningInstaller) {
    writeFileBytes(root / "code", "0");
    // The hold file makes the installer sleep a second, so the engine is destroyed while the
    // installer still runs.
    writeFileBytes(root / "hold", "");
    ASSERT_TRUE(engine->LaunchInstaller(key, true, "", ""));
    engine->UpdateStates();
    ASSERT_EQ(installer().status, ProductStatus::InstallInProgress);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(root / "args"); }));  // it runs
    engine.reset();
    EXPECT_TRUE(fs::exists(root / "ended")) << "the engine went before its installer ended";
    // Nothing finished is left to collect once the engine is gone.
    EXPECT_EQ(InstallThread::PopFinished(), nullptr);
}

TEST_F(OrchestrationTest, ConfirmFileThatCannotBeWrittenFailsTheDownload) {
    addProduct();
    // A non-empty directory stands where the confirm file belongs and cannot be replaced by a
    // file, so writing the confirm file fails.
    fs::create_directories(root / "Downloads" / "SKU.exe.confirm" / "in the way");
    CapturedLog log("update_manager:error");  // before any thread logs: it replaces the logger
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(pumpUntilStatus(ProductStatus::DownloadError));
    EXPECT_NE(log.text().find("Cannot confirm the download of SKU: "), std::string::npos)
        << log.text();
}

TEST_F(OrchestrationTest, ZipIsExtractedIntoItsDestinationOrBesideItself) {
    // A zip built in memory with one entry, app/readme.txt; closing the Compress inside its own
    // scope completes the archive before it is served.
    std::ostringstream archive;
    {
        Poco::Zip::Compress compress(archive, true);
        std::istringstream content("payload");
        compress.addFile(content, Poco::DateTime(), "app/readme.txt");
        compress.close();
    }
    server.script("/api/resources/soft/SKU/windows/latest",
                  Reply::ok(skuReleaseReply(server.url("/dl/pack.zip"))));
    server.script("/dl/pack.zip", Reply::ok(archive.str()));
    addProduct();
    const struct {
        std::string destination;
        fs::path extracted;
    } cases[] = {{(root / "dest").string(), root / "dest" / "app" / "readme.txt"},
                 {"", root / "Downloads" / "app" / "readme.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        ASSERT_TRUE(engine->LaunchDownload(key, true));
        ASSERT_TRUE(pumpUntilStatus(ProductStatus::InstallerAvailable));
        ASSERT_TRUE(engine->LaunchInstaller(key, true, "", c.destination));
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(c.extracted); }));
        // Waits for the install to settle before the next round starts another download.
        ASSERT_TRUE(pumpUntil([&] {
            return installer().status != ProductStatus::InstallInProgress &&
                   installer().status != ProductStatus::InstallComplete;
        }));
    }
}

TEST_F(OrchestrationTest, RefusedOperationsAreLogged) {
    addProduct();
    CapturedLog log("update_manager:warning");
    // Unknown products and a product whose installer was never downloaded are each refused with a
    // warning.
    EXPECT_FALSE(engine->LaunchDownload({"NONE", "soft"}, false));
    EXPECT_FALSE(engine->StopDownload({"NONE", "soft"}));
    // SKU has so far only needed an update, so there is no installer available to launch.
    EXPECT_FALSE(engine->LaunchInstaller(key, true, "", ""));
    EXPECT_FALSE(engine->LaunchInstaller({"NONE", "soft"}, true, "", ""));
    const std::string& text = log.text();
    for (const char* expected :
         {"Could not find product info for NONE while launching download",
          "Could not find product info for NONE while stopping download",
          "Attempt to launch installer for SKU (SKU) but installer is not available.",
          "Could not find product info for NONE while launching install"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
