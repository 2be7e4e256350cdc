#include "updatemanager/src/download/BackgroundDownloader.h"

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/network/SSLContextInitializer.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::Reply;
using Test::ReplyBody;
using Test::TempDir;
using Test::TestServer;
namespace fs = std::filesystem;

const auto* const kTrustTestCa =
    ::testing::AddGlobalTestEnvironment(new Korvane::Test::TrustTestCa);

std::string md5Of(const std::string& bytes) {
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string served(std::uint64_t size) {
    return ReplyBody::generatedBytes(0, size);
}

std::string fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Polls until done() holds; false after a deadline far beyond anything the test waits for.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

Reply rangedFile(std::uint64_t size) {
    Reply reply = Reply::ok(ReplyBody::generated(size));
    reply.honourRange = true;
    return reply;
}

class BackgroundDownloaderTest : public ::testing::Test {
protected:
    DownloadInfo fileInfo(const std::string& name, std::int64_t size, bool withChecksum = true) {
        DownloadInfo info;
        info.url = server.url("/dl/" + name);
        info.path = (dir / name).string();
        info.expectedSize = size;
        if (withChecksum) {
            info.checksum = md5Of(served(static_cast<std::uint64_t>(size)));
        }
        return info;
    }

    // Waits for the job to end by itself and answers its final state.
    DownloadState finished() {
        if (downloader.task.valid()) {
            downloader.task.wait();
        }
        return downloader.state;
    }

    std::vector<std::string> requestedTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : server.requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }

    TempDir dir;
    TestServer server;
    BackgroundDownloader downloader;  // last: its job ends before the server goes
};

TEST_F(BackgroundDownloaderTest, ResumeRuleTable) {
    struct Case {
        const char* name;
        std::string onDisk;
        std::uint64_t size;  // of the file on the server
        bool honourRange;    // false: the server answers 200 with the whole file
        std::optional<std::int64_t> claimedSize;  // a queue entry's currentSize; none: single
        std::optional<std::string> range;         // what the server must receive
    };
    const Case cases[] = {
        {"100000 bytes resume 32 KiB before their end", served(100000), 300000, true, std::nullopt,
         "bytes=67232-"},
        {"20000 bytes restart from 0", std::string(20000, 'x'), 100000, true, std::nullopt,
         std::nullopt},
        {"a longer stale file restarts and is cut", std::string(30000, 'x'), 10000, true,
         std::nullopt, std::nullopt},
        {"a whole file fetches its last 32 KiB", served(300000), 300000, true, std::nullopt,
         "bytes=267232-"},
        {"a server ignoring the range sends it all from 0", std::string(100000, 'x'), 300000, false,
         std::nullopt, "bytes=67232-"},
        {"a queue entry claiming another size is fetched anew", std::string(100000, 'x'), 50000,
         true, 5000, std::nullopt},
        {"a queue entry claiming its size resumes", served(100000), 300000, true, 100000,
         "bytes=67232-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Reply::ok(ReplyBody::generated(c.size));
        reply.honourRange = c.honourRange;
        server.script("/dl/file.bin", reply);
        DownloadInfo info = fileInfo("file.bin", static_cast<std::int64_t>(c.size));
        Korvane::Test::writeFileBytes(info.path, c.onDisk);
        const std::size_t before = server.requests().size();

        if (c.claimedSize) {
            info.currentSize = *c.claimedSize;
            downloader.DownloadAll({info});
        } else {
            downloader.Download(info, true);
        }
        EXPECT_EQ(finished(), DownloadState::Completed);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().header("Range"), c.range);
        EXPECT_TRUE(fileBytes(info.path) == served(c.size)) << "content differs";
        EXPECT_EQ(c.claimedSize ? downloader.checksums.at(0) : downloader.checksum, info.checksum);
    }
}

TEST_F(BackgroundDownloaderTest, StopMidTransferKeepsThePartialFileForALaterResume) {
    constexpr std::uint64_t kSize = 8 << 20;
    constexpr std::uint64_t kBeforeStall = 1 << 20;
    Reply reply = rangedFile(kSize);
    reply.stallAfter = kBeforeStall;
    reply.stallFor = std::chrono::milliseconds(500);
    server.script("/dl/big.bin", reply);
    const DownloadInfo info = fileInfo("big.bin", kSize);

    downloader.Download(info, true);
    // Everything before the stall has arrived: the job is surely inside the transfer.
    ASSERT_TRUE(eventually([&] { return downloader.GetProgress() >= 0.125; }));
    downloader.Stop();
    EXPECT_EQ(downloader.state, DownloadState::Stopped);
    const std::string partial = fileBytes(info.path);
    EXPECT_GE(partial.size(), kBeforeStall);
    EXPECT_LT(partial.size(), kSize);
    EXPECT_TRUE(partial == served(partial.size())) << "partial content differs";

    server.script("/dl/big.bin", rangedFile(kSize));
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"),
              "bytes=" + std::to_string(partial.size() - 32768) + "-");
    EXPECT_EQ(downloader.checksum, info.checksum);
}

TEST_F(BackgroundDownloaderTest, CutConnectionIsInterruptedAndTheNextJobResumes) {
    Reply cut = rangedFile(300000);
    cut.closeAfter = 100000;
    server.script("/dl/file.bin", cut);
    const DownloadInfo info = fileInfo("file.bin", 300000);

    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Interrupted);
    EXPECT_EQ(fs::file_size(info.path), 100000u);

    server.script("/dl/file.bin", rangedFile(300000));
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=67232-");
    EXPECT_EQ(md5Of(fileBytes(info.path)), info.checksum);
    EXPECT_EQ(downloader.checksum, info.checksum);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 1.0);
}

TEST_F(BackgroundDownloaderTest, NotFoundFailsAFreshFileButInterruptsALongResume) {
    const struct {
        std::size_t onDisk;
        DownloadState state;
    } cases[] = {{0, DownloadState::Failed}, {100000, DownloadState::Interrupted}};
    for (const auto& c : cases) {
        DownloadInfo info = fileInfo("missing.bin", 300000);
        if (c.onDisk > 0) {
            Korvane::Test::writeFileBytes(info.path, served(c.onDisk));
        }
        downloader.Download(info, true);
        EXPECT_EQ(finished(), c.state) << c.onDisk;
        EXPECT_EQ(fs::file_size(info.path), c.onDisk) << "the file is left as it was";
        fs::remove(info.path);
    }
}

TEST_F(BackgroundDownloaderTest, QueueStopsAtTheFileThatFailsVerification) {
    std::vector<DownloadInfo> items;
    for (const auto& [name, size] : {std::pair{"a.bin", 100}, {"b.bin", 300}, {"c.bin", 600}}) {
        server.script(std::string("/dl/") + name, Reply::ok(ReplyBody::generated(size)));
        items.push_back(fileInfo(name, size));
    }
    items[1].checksum = md5Of("something else");

    downloader.DownloadAll(items);
    EXPECT_EQ(finished(), DownloadState::Failed);
    EXPECT_EQ(downloader.index, 1);
    EXPECT_EQ(requestedTargets(), (std::vector<std::string>{"/dl/a.bin", "/dl/b.bin"}));
    EXPECT_EQ(downloader.checksums.at(0), items[0].checksum);
    EXPECT_EQ(downloader.checksums.at(1), md5Of(served(300)));
    EXPECT_FALSE(fs::exists(items[2].path));
}

// Each file pauses halfway, so the test sees every position of the queue and the progress
// weighted by the files' sizes (100, 300, 600).
TEST_F(BackgroundDownloaderTest, QueueRunsInOrderWithProgressWeightedBySize) {
    std::vector<DownloadInfo> items;
    for (const auto& [name, size] : {std::pair{"a.exe", 100}, {"b.zip", 300}, {"c.bin", 600}}) {
        Reply reply = Reply::ok(ReplyBody::generated(size));
        reply.stallAfter = size / 2;
        reply.stallFor = std::chrono::milliseconds(500);
        server.script(std::string("/dl/") + name, reply);
        items.push_back(fileInfo(name, size));
    }

    downloader.DownloadAll(items);
    const struct {
        std::int32_t index;
        double progress;
    } halfway[] = {{0, 0.05}, {1, 0.25}, {2, 0.7}};
    for (const auto& step : halfway) {
        ASSERT_TRUE(eventually([&] { return downloader.GetProgress() == step.progress; }))
            << "progress " << downloader.GetProgress() << " never reached " << step.progress;
        EXPECT_EQ(downloader.index, step.index);
        EXPECT_EQ(downloader.state, DownloadState::Running);
    }
    // Polled, not waited for: seeing Completed is what makes the lists safe to read.
    ASSERT_TRUE(eventually([&] { return downloader.state == DownloadState::Completed; }));
    EXPECT_EQ(downloader.index, -1);
    EXPECT_EQ(downloader.checksums,
              (std::vector<std::string>{items[0].checksum, items[1].checksum, items[2].checksum}));
    EXPECT_EQ(downloader.extensions, (std::vector<std::string>{".exe", ".zip", ".bin"}));
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 1.0);
    EXPECT_EQ(requestedTargets(),
              (std::vector<std::string>{"/dl/a.exe", "/dl/b.zip", "/dl/c.bin"}));
}

TEST_F(BackgroundDownloaderTest, QueueWithoutSizesWeighsFilesAlike) {
    std::vector<DownloadInfo> items;
    for (const char* name : {"a.bin", "b.bin"}) {
        Reply reply = Reply::ok(ReplyBody::generated(1000));
        reply.stallAfter = 500;
        reply.stallFor = std::chrono::milliseconds(500);
        server.script(std::string("/dl/") + name, reply);
        items.push_back(fileInfo(name, 1000));
        items.back().expectedSize = 0;
    }
    downloader.DownloadAll(items);
    ASSERT_TRUE(eventually([&] { return downloader.GetProgress() == 0.75; }))
        << downloader.GetProgress();
    EXPECT_EQ(finished(), DownloadState::Completed);
}

TEST_F(BackgroundDownloaderTest, FtpUrlStaysIdleAndWritesNothing) {
    for (const char* url : {"ftp://127.0.0.1/setup.exe", "FTP://127.0.0.1/setup.exe"}) {
        DownloadInfo info = fileInfo("setup.exe", 100);
        info.url = url;
        downloader.Download(info, true);
        downloader.Stop();
        EXPECT_EQ(downloader.state, DownloadState::Idle) << url;
        EXPECT_FALSE(fs::exists(info.path)) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BackgroundDownloaderTest, VerificationTable) {
    struct Case {
        const char* name;
        Reply reply;
        std::function<void(DownloadInfo&)> adjust;
        DownloadState state;
        std::string logged;  // "<path>" stands for the file's path
    };
    Reply withoutLength = Reply::ok(ReplyBody::generated(2 * WebRequest::kChunkSize));
    withoutLength.contentLength = false;
    const auto noChecksum = [](DownloadInfo& info) { info.checksum.clear(); };
    const Case cases[] = {
        {"upper-case checksum", Reply::ok(ReplyBody::generated(5000)),
         [](DownloadInfo& info) {
             for (char& c : info.checksum) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         },
         DownloadState::Failed, "Bad checksum for <path>"},
        {"no checksum", Reply::ok(ReplyBody::generated(5000)), noChecksum, DownloadState::Completed,
         "No expected checksum for <path>. Can't verify download."},
        {"no length, right checksum", withoutLength, [](DownloadInfo&) {}, DownloadState::Completed,
         "Invalid expected size for <path> (-1)"},
        {"no length, no checksum", withoutLength, noChecksum, DownloadState::Completed,
         "Invalid expected size for <path> (-1)"},
        {"output that cannot be opened", Reply::ok(ReplyBody::generated(5000)),
         [&](DownloadInfo& info) { info.path = (dir / "no such folder" / "file.bin").string(); },
         DownloadState::Failed, "The size of <path> is 0 while 5000 is expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("/dl/file.bin", c.reply);
        DownloadInfo info = fileInfo("file.bin", static_cast<std::int64_t>(c.reply.body.size()));
        c.adjust(info);
        fs::remove(info.path);
        std::string text;
        {
            CapturedLog log("download:debug");
            downloader.Download(info, true);
            EXPECT_EQ(finished(), c.state);
            text = log.text();
        }
        std::string expected = c.logged;
        expected.replace(expected.find("<path>"), 6, info.path);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

TEST_F(BackgroundDownloaderTest, ChunkedBodyIsDecoded) {
    const std::string content = served(100000);
    std::ostringstream chunked;
    for (std::size_t at = 0, size = 1; at < content.size(); at += size, size = size * 3 + 1) {
        size = std::min(size, content.size() - at);
        chunked << std::hex << size << "\r\n" << content.substr(at, size) << "\r\n";
    }
    chunked << "0\r\n\r\n";
    Reply reply = Reply::ok(chunked.str());
    reply.contentLength = false;
    reply.headers.emplace_back("Transfer-Encoding", "chunked");
    server.script("/dl/file.bin", reply);
    const DownloadInfo info = fileInfo("file.bin", 100000);

    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_TRUE(fileBytes(info.path) == content) << "content differs";
}

TEST_F(BackgroundDownloaderTest, ComputedChecksumIsKeptEvenWhenItDoesNotMatch) {
    server.script("/dl/file.bin", Reply::ok(ReplyBody::generated(5000)));
    DownloadInfo info = fileInfo("file.bin", 5000);
    const std::string right = info.checksum;
    info.checksum = md5Of("other");
    CapturedLog log("download:debug");
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Failed);
    const std::string& text = log.text();
    EXPECT_NE(text.find("Checksum : '" + right + "'. Expected: '" + info.checksum + "'"),
              std::string::npos)
        << text;
    EXPECT_EQ(downloader.checksum, right);
}

TEST_F(BackgroundDownloaderTest, StartAndEndAreLoggedWithThePathQuoted) {
    server.script("/dl/file.bin", Reply::ok(ReplyBody::generated(100)));
    DownloadInfo info = fileInfo("file.bin", 100);
    info.path = (dir / "a&b\"c.bin").string();
    CapturedLog log("download:info,timing:notice");
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    const std::string& text = log.text();
    const std::string quoted = "\"" + (dir / "a&&b&\"c.bin").string() + "\"";
    EXPECT_NE(text.find("HttpDownload Start " + info.url + " -> " + quoted +
                        " (expected size: 100, checksum: " + info.checksum + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Download complete (" + quoted + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("Download " + info.path + " : "), std::string::npos) << text;
}

TEST_F(BackgroundDownloaderTest, FailuresInsideTheJobEndItWithAState) {
    struct Case {
        const char* name;
        std::function<void(DownloadInfo&)> prepare;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"a folder where the file should be",
         [](DownloadInfo& info) {
             fs::create_directories(info.path);
             Korvane::Test::writeFileBytes(fs::path(info.path) / "inside", "x");
         },
         {"Error while reading file size for<path> : ", "Error while downloading "}},
        {"a URL that does not parse",
         [](DownloadInfo& info) { info.url = "http://[::1/x"; },
         {"Error while downloading http://[::1/x to <path> : "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadInfo info = fileInfo(std::string("guard") + std::to_string(&c - cases), 100);
        c.prepare(info);
        std::string text;
        {
            CapturedLog log("download:debug");
            downloader.Download(info, true);
            EXPECT_EQ(finished(), DownloadState::Failed);
            text = log.text();
        }
        for (std::string expected : c.logged) {
            if (const auto at = expected.find("<path>"); at != std::string::npos) {
                expected.replace(at, 6, info.path);
            }
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        }
    }
}

TEST_F(BackgroundDownloaderTest, PasswordInTheUrlIsNotLogged) {
    server.script("/dl/file.bin", Reply::ok(ReplyBody::generated(100)));
    DownloadInfo info = fileInfo("file.bin", 100);
    info.url = "http://user:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/dl/file.bin";
    CapturedLog log("debug");
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    const std::string& text = log.text();
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("HttpDownload Start http://user:***@127.0.0.1:"), std::string::npos);
}

TEST(BackgroundDownloaderHttpsTest, TlsDownloadResumesAndVerifies) {
    Poco::Korvane::SSLContextInitializer tls;
    TempDir dir;
    TestServer server(Korvane::Test::testCertificates().good);
    constexpr std::uint64_t kSize = 5 << 20;
    server.script("/dl/setup.exe", rangedFile(kSize));
    DownloadInfo info;
    info.url = server.url("/dl/setup.exe");
    info.path = (dir / "setup.exe").string();
    info.expectedSize = kSize;
    info.checksum = md5Of(served(kSize));
    Korvane::Test::writeFileBytes(info.path, served(100000));

    BackgroundDownloader downloader;
    downloader.Download(info, true);
    downloader.task.wait();
    EXPECT_EQ(downloader.state, DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=67232-");
    EXPECT_EQ(downloader.checksum, info.checksum);
    EXPECT_EQ(downloader.extension, ".exe");
}

}  // namespace
}  // namespace Korvane::UpdateManager
