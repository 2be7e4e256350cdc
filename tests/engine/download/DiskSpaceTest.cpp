#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "common/Resources.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ResourcesReply.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/download/BackgroundDownloader.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/download/FileChecksum.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::eventually;
using Korvane::Test::readFileBytes;
using Korvane::Test::Reply;
using Korvane::Test::ReplyBody;
using Korvane::Test::ScopedEnv;
using Korvane::Test::skuReleaseReply;
using Korvane::Test::SmallFileSystem;
using Korvane::Test::TempDir;
using Korvane::Test::TestServer;
using Korvane::Test::writeFileBytes;
namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kMargin = BackgroundDownloader::kDiskMargin;
constexpr std::int64_t kResumeMargin = BackgroundDownloader::kResumeMargin;
// What a filler leaves free for a refused download: the margin and 1 MiB.
constexpr std::int64_t kRoom = kMargin + kMiB;
constexpr std::int64_t kSize = 4 * kMiB;  // the installer's: more than the room

std::string served(std::int64_t size) {
    return ReplyBody::generatedBytes(0, static_cast<std::uint64_t>(size));
}

std::string md5Of(const std::string& bytes) {
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

Reply rangedFile(std::int64_t size) {
    Reply reply = Reply::ok(ReplyBody::generated(static_cast<std::uint64_t>(size)));
    reply.honourRange = true;
    return reply;
}

std::string refusal(const std::string& path, std::int64_t needed, std::uint64_t free) {
    return "| download        | error  | Not enough disk space for " + path + ": " +
           std::to_string(needed) + " bytes needed, " + std::to_string(free) + " free\n";
}

// A Downloads folder on a file system of its own, with room for the margin and a few MiB.
class DiskSpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.whyNot();
        }
    }

    fs::path downloads() const { return root / "Downloads"; }
    fs::path filler() const { return downloads() / "filler"; }

    std::size_t requestsFor(const std::string& target) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            count += request.target == target ? 1 : 0;
        }
        return count;
    }

    TempDir root;
    SmallFileSystem disk{root / "Downloads", static_cast<std::uint64_t>(kMargin + 8 * kMiB)};
    TestServer server;
};

TEST_F(DiskSpaceTest, FileThatCannotFitIsRefusedAndWhatIsOnDiskStays) {
    constexpr std::int64_t kFile = 2 * kMiB;
    constexpr std::int64_t kPartial = kMiB / 2;
    const struct {
        const char* name;
        bool published;        // the size is known before the request
        std::int64_t onDisk;   // a partial file from an earlier job
        std::int64_t rest;     // what the check must find room for, besides the margin
        std::size_t requests;  // none when the published size already says no
    } cases[] = {
        {"a published size", true, 0, kFile, 0},
        {"a published size over a partial file", true, kPartial, kFile - (kPartial - kResumeMargin),
         0},
        {"the length the server announces", false, 0, kFile, 1},
        {"the rest the server announces for a partial file", false, kPartial,
         kFile - (kPartial - kResumeMargin), 1},
    };
    ASSERT_TRUE(disk.FillLeaving(filler(), kRoom));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = "/dl/case" + std::to_string(&c - cases) + ".bin";
        server.script(target, rangedFile(kFile));
        DownloadInfo info;
        info.url = server.url(target);
        info.path = (downloads() / fs::path(target).filename()).string();
        info.checksum = md5Of(served(kFile));
        info.expectedSize = c.published ? kFile : 0;
        if (c.onDisk > 0) {
            writeFileBytes(info.path, served(c.onDisk));
        }
        const std::uint64_t free = disk.available();

        BackgroundDownloader downloader;
        CapturedLog log("download:error");
        downloader.Download(info, true);
        downloader.Stop();
        const std::string text = log.text();
        EXPECT_EQ(downloader.state, DownloadState::Failed);
        EXPECT_TRUE(downloader.outOfRoom);
        EXPECT_NE(text.find(refusal(info.path, c.rest + kMargin, free)), std::string::npos) << text;
        EXPECT_EQ(requestsFor(target), c.requests);
        if (c.onDisk > 0) {
            EXPECT_TRUE(readFileBytes(info.path) == served(c.onDisk)) << "the partial file changed";
        } else {
            EXPECT_FALSE(fs::exists(info.path));
        }
        EXPECT_EQ(disk.available(), free);
    }
}

// One product whose installer has kSize bytes; the engine's folders are in root, its Downloads
// folder the small file system.
class DiskSpaceEngineTest : public DiskSpaceTest {
protected:
    DiskSpaceEngineTest() { Resources::destroyInstance(); }
    ~DiskSpaceEngineTest() override {
        engine.reset();  // its job's file is closed before the file system goes
        Resources::destroyInstance();
    }

    void addProduct(Reply installer) {
        server.script("/dl/SKU.exe", std::move(installer));
        server.script(
            "/api/resources/soft/SKU/windows/latest",
            Reply::ok(skuReleaseReply(server.url("/dl/SKU.exe"),
                                      R"("size":")" + std::to_string(kSize) + R"(","checksum":")" +
                                          md5Of(served(kSize)) + R"(")")));
        engine = std::make_unique<UpdateManager>("", server.url(""));
        engine->AddProduct(ProductInfo(key, "SKU", "0.0", ""));
    }
    Installer& installer() { return engine->GetProduct(key).installer; }
    fs::path installerFile() const { return downloads() / "SKU.exe"; }

    // Runs the periodic steps until done() holds; false after a generous deadline.
    bool pumpUntil(const std::function<bool()>& done) {
        return eventually(
            [&] {
                if (done()) {
                    return true;
                }
                engine->UpdateStates();
                return false;
            },
            std::chrono::milliseconds(2));
    }

    // The failed download's file is a prefix of the installer and unconfirmed; once the filler
    // is gone, the next launch fetches only the rest and confirms the whole.
    void expectResumeOnceThereIsRoom() {
        const std::string partial = readFileBytes(installerFile());
        ASSERT_GT(static_cast<std::int64_t>(partial.size()), kResumeMargin);
        ASSERT_LT(static_cast<std::int64_t>(partial.size()), kSize);
        EXPECT_TRUE(partial == served(static_cast<std::int64_t>(partial.size())))
            << "the partial file is no prefix of the installer";
        EXPECT_FALSE(fs::exists(installer().ConfirmPath()));

        fs::remove(filler());
        server.script("/dl/SKU.exe", rangedFile(kSize));
        ASSERT_TRUE(engine->LaunchDownload(key, false));
        ASSERT_TRUE(pumpUntil([&] {
            return installer().status == ProductStatus::InstallerAvailable;
        })) << installer().status;
        EXPECT_EQ(server.requests().back().header("Range"),
                  "bytes=" + std::to_string(partial.size() - kResumeMargin) + "-");
        EXPECT_TRUE(CheckConfirmFile(installerFile().string(), installer().ConfirmPath().string()));
    }

    const ProductKey key{"SKU", "soft"};
    ScopedEnv home{"HOME", root.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", root.path().string()};
    std::unique_ptr<UpdateManager> engine;
};

TEST_F(DiskSpaceEngineTest, DownloadRefusedForLackOfRoomFailsAndResumesOnceThereIsRoom) {
    constexpr std::int64_t kPartial = 100000;
    addProduct(rangedFile(kSize));
    ASSERT_TRUE(disk.FillLeaving(filler(), kRoom));
    writeFileBytes(installerFile(), served(kPartial));  // left by an interrupted download
    const std::uint64_t free = disk.available();

    CapturedLog log("download:error");  // before the job's thread logs: it replaces the logger
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    const bool failed =
        pumpUntil([&] { return installer().status == ProductStatus::DownloadError; });
    const std::string text = log.text();
    ASSERT_TRUE(failed) << installer().status << "\n" << text;
    EXPECT_NE(text.find(refusal(installerFile().string(),
                                kSize - (kPartial - kResumeMargin) + kMargin, free)),
              std::string::npos)
        << text;
    EXPECT_EQ(requestsFor("/dl/SKU.exe"), 0u);
    EXPECT_TRUE(readFileBytes(installerFile()) == served(kPartial)) << "the partial file changed";
    expectResumeOnceThereIsRoom();
}

// The download starts with room to spare, and another program fills the disk meanwhile. The
// installer trickles in from a little before its first MiB on, so the job is surely still writing
// once the disk is full, however long filling it takes.
TEST_F(DiskSpaceEngineTest, DiskFilledDuringTheDownloadFailsItAndItResumesOnceThereIsRoom) {
    constexpr std::int64_t kTrickleFrom = kMiB - 256;
    Reply slow = rangedFile(kSize);
    slow.trickleAfter = kTrickleFrom;
    slow.trickleEvery = std::chrono::milliseconds(1);
    addProduct(slow);
    CapturedLog log("download:error");
    ASSERT_TRUE(engine->LaunchDownload(key, false));
    ASSERT_TRUE(pumpUntil([&] { return FileSizeOrZero(installerFile()) >= kTrickleFrom; }));
    ASSERT_TRUE(disk.FillLeaving(filler(), 0));
    const bool failed =
        pumpUntil([&] { return installer().status == ProductStatus::DownloadError; });
    const std::string text = log.text();
    ASSERT_TRUE(failed) << installer().status << "\n" << text;
    EXPECT_NE(
        text.find("Error writing \"" + installerFile().string() + "\": No space left on device\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(engine->GetProduct(key).downloader->state, DownloadState::Failed);
    expectResumeOnceThereIsRoom();
}

}  // namespace
}  // namespace Korvane::UpdateManager
