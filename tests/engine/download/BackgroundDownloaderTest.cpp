#include "updatemanager/src/download/BackgroundDownloader.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA2Engine.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/CapturedLog.h"
#include "tests/support/Ed25519KeyPair.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/download/ReleaseKeys.h"
#include "updatemanager/src/network/SSLContextInitializer.h"
#include "updatemanager/src/resources/ProductDescription.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::eventually;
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

std::string sha256Of(const std::string& bytes) {
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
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

Reply rangedFile(std::uint64_t size) {
    Reply reply = Reply::ok(ReplyBody::generated(size));
    reply.honourRange = true;
    return reply;
}

Reply chunked(Reply reply, std::size_t chunkSize) {
    reply.chunkSize = chunkSize;
    return reply;
}

Reply withoutLength(Reply reply) {
    reply.contentLength = false;
    return reply;
}

// Writes beyond a size fail with EFBIG ("File too large") while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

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

    // The Range headers of the requests from the first'th on.
    std::vector<std::optional<std::string>> rangesSince(std::size_t first) const {
        const auto requests = server.requests();
        std::vector<std::optional<std::string>> ranges;
        for (std::size_t i = first; i < requests.size(); ++i) {
            ranges.push_back(requests[i].header("Range"));
        }
        return ranges;
    }

    // Runs one job on info to its end and answers what it logged.
    std::string runLogged(const DownloadInfo& info, DownloadState expected,
                          const std::string& settings = "download:debug,web:debug") {
        CapturedLog log(settings);
        downloader.Download(info, true);
        EXPECT_EQ(finished(), expected);
        return log.text();
    }

    TempDir dir;
    TestServer server;
    BackgroundDownloader downloader;  // last: its job ends before the server goes
};

TEST_F(BackgroundDownloaderTest, ResumeRuleTable) {
    using Ranges = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        std::string onDisk;
        Reply reply;
        std::optional<std::int64_t> claimedSize;  // a queue entry's currentSize; none: single
        Ranges ranges;                            // what the server receives, request by request
    };
    const std::string stale(100000, 'x');
    Reply ignoresRange = Reply::ok(ReplyBody::generated(300000));
    const Case cases[] = {
        {"100000 bytes resume 32 KiB before their end",
         served(100000),
         rangedFile(300000),
         std::nullopt,
         {"bytes=67232-"}},
        {"20000 bytes restart from 0",
         std::string(20000, 'x'),
         rangedFile(100000),
         std::nullopt,
         {std::nullopt}},
        {"a longer stale file restarts and is cut",
         std::string(30000, 'x'),
         rangedFile(10000),
         std::nullopt,
         {std::nullopt}},
        {"a whole file fetches its last 32 KiB",
         served(300000),
         rangedFile(300000),
         std::nullopt,
         {"bytes=267232-"}},
        {"a server ignoring the range sends it all from 0",
         stale,
         ignoresRange,
         std::nullopt,
         {"bytes=67232-"}},
        {"a server ignoring the range sends a shorter file from 0",
         stale,
         Reply::ok(ReplyBody::generated(50000)),
         std::nullopt,
         {"bytes=67232-"}},
        {"a queue entry claiming another size is fetched anew",
         stale,
         rangedFile(50000),
         5000,
         {std::nullopt}},
        {"a queue entry claiming its size resumes",
         served(100000),
         rangedFile(300000),
         100000,
         {"bytes=67232-"}},
        {"a file longer than the resource is fetched anew after the 416",
         served(100000),
         rangedFile(50000),
         std::nullopt,
         {"bytes=67232-", std::nullopt}},
        {"a file longer than the resource is fetched anew after the 206",
         stale,
         rangedFile(80000),
         std::nullopt,
         {"bytes=67232-", std::nullopt}},
        {"a chunked answer resumes",
         served(100000),
         chunked(rangedFile(300000), 50000),
         std::nullopt,
         {"bytes=67232-"}},
        {"an answer ended by closing resumes",
         served(100000),
         withoutLength(rangedFile(300000)),
         std::nullopt,
         {"bytes=67232-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("/dl/file.bin", c.reply);
        DownloadInfo info = fileInfo("file.bin", static_cast<std::int64_t>(c.reply.body.size()));
        Korvane::Test::writeFileBytes(info.path, c.onDisk);
        const std::size_t before = server.requests().size();

        if (c.claimedSize) {
            info.currentSize = *c.claimedSize;
            downloader.DownloadAll({info});
        } else {
            downloader.Download(info, true);
        }
        EXPECT_EQ(finished(), DownloadState::Completed);
        EXPECT_EQ(rangesSince(before), c.ranges);
        EXPECT_TRUE(fileBytes(info.path) == served(c.reply.body.size())) << "content differs";
        const std::string& summed =
            c.claimedSize ? downloader.checksums.at(0) : downloader.checksum;
        EXPECT_EQ(summed, info.checksum);
        EXPECT_EQ(summed, ComputeFileChecksum(info.path));
    }
}

// The answer is refused before a byte of it is written; without a usable range the file is
// fetched whole.
TEST_F(BackgroundDownloaderTest, PartialAnswerThatDoesNotFitTheRangeIsRefused) {
    const std::string rest = ReplyBody::generatedBytes(67232, 300000 - 67232);
    const struct {
        const char* name;
        Korvane::Test::HeaderList headers;
        std::string body;
    } cases[] = {
        {"starting elsewhere", {{"Content-Range", "bytes 0-232767/300000"}}, served(232768)},
        {"malformed", {{"Content-Range", "bytes 67232-/300000"}}, rest},
        {"a total other than the length says",
         {{"Content-Range", "bytes 67232-299999/400000"}},
         rest},
        {"a range other than the length says",
         {{"Content-Range", "bytes 67232-299999/300000"}},
         rest.substr(0, 1000)},
        {"stopping short of the end",
         {{"Content-Range", "bytes 67232-99999/300000"}},
         rest.substr(0, 32768)},
        {"no Content-Range", {}, rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply bad = Reply::withStatus(206, c.body);
        bad.headers = c.headers;
        const DownloadInfo info = fileInfo("file.bin", 300000);
        Korvane::Test::writeFileBytes(info.path, served(100000));

        Reply unavailable = Reply::withStatus(503, "busy");
        unavailable.onRange = std::make_shared<const Reply>(bad);
        server.script("/dl/file.bin", unavailable);
        std::size_t before = server.requests().size();
        const std::string text = runLogged(info, DownloadState::Interrupted);
        EXPECT_NE(text.find("Bad response header: Content-Range: "), std::string::npos) << text;
        EXPECT_NE(text.find("Cannot resume"), std::string::npos) << text;
        EXPECT_TRUE(fileBytes(info.path) == served(100000)) << "the file changed";
        EXPECT_EQ(rangesSince(before),
                  (std::vector<std::optional<std::string>>{"bytes=67232-", std::nullopt}));

        Reply whole = Reply::ok(ReplyBody::generated(300000));
        whole.onRange = unavailable.onRange;
        server.script("/dl/file.bin", whole);
        downloader.Download(info, true);
        EXPECT_EQ(finished(), DownloadState::Completed);
        EXPECT_TRUE(fileBytes(info.path) == served(300000)) << "content differs";
        fs::remove(info.path);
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

    const std::string text = runLogged(info, DownloadState::Interrupted, "download:warning");
    EXPECT_EQ(fs::file_size(info.path), 100000u);
    EXPECT_NE(text.find("Download of \"" + info.path + "\" interrupted with 100000 bytes on disk"),
              std::string::npos)
        << text;

    server.script("/dl/file.bin", rangedFile(300000));
    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=67232-");
    EXPECT_EQ(md5Of(fileBytes(info.path)), info.checksum);
    EXPECT_EQ(downloader.checksum, info.checksum);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 1.0);
}

TEST_F(BackgroundDownloaderTest, RefusedAnswersLeaveNoNewFileAndAnOldOneAsItWas) {
    server.script("/dl/error.bin", Reply::withStatus(500, "<html>oops</html>"));
    server.script("/dl/loop.bin", Reply::redirect(302, "/dl/loop.bin"));
    server.script("/dl/unsatisfiable.bin", Reply::withStatus(416));  // without Content-Range
    const struct {
        const char* name;
        std::size_t onDisk;
        DownloadState state;
    } cases[] = {
        {"missing.bin", 0, DownloadState::Failed},
        {"error.bin", 0, DownloadState::Failed},
        {"loop.bin", 0, DownloadState::Failed},
        {"unsatisfiable.bin", 0, DownloadState::Interrupted},
        {"missing.bin", 100000, DownloadState::Interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(c.onDisk) + " bytes");
        DownloadInfo info = fileInfo(c.name, 300000);
        if (c.onDisk > 0) {
            Korvane::Test::writeFileBytes(info.path, served(c.onDisk));
        }
        downloader.Download(info, true);
        EXPECT_EQ(finished(), c.state);
        if (c.onDisk > 0) {
            EXPECT_TRUE(fileBytes(info.path) == served(c.onDisk)) << "the file changed";
        } else {
            EXPECT_FALSE(fs::exists(info.path));
        }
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
    const Reply noLength =
        withoutLength(Reply::ok(ReplyBody::generated(2 * WebRequest::kChunkSize)));
    Reply shortLength = Reply::ok(ReplyBody::generated(5000));
    shortLength.headers.emplace_back("Content-Length", "3000");
    shortLength.closeConnection = true;  // the bytes beyond the length must not spill over
    const auto noChecksum = [](DownloadInfo& info) { info.checksum.clear(); };
    const auto published = [&](std::int64_t size) {
        return [=](DownloadInfo& info) {
            info.checksum.clear();
            info.expectedSize = size;
        };
    };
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
        {"no length, right checksum", noLength, [](DownloadInfo&) {}, DownloadState::Completed,
         "Invalid expected size for <path> (-1)"},
        {"no length, no checksum", noLength, noChecksum, DownloadState::Completed,
         "Invalid expected size for <path> (-1)"},
        {"no length, short of the published size",
         withoutLength(Reply::ok(ReplyBody::generated(3000))), published(5000),
         DownloadState::Failed, "The size of <path> is 3000 while 5000 is expected"},
        {"a length short of the published size", shortLength, published(5000),
         DownloadState::Failed, "The size of <path> is 3000 while 5000 is expected"},
        {"no published size", Reply::ok(ReplyBody::generated(5000)), published(0),
         DownloadState::Completed, "Download complete"},
        {"a folder that does not exist", Reply::ok(ReplyBody::generated(5000)),
         [&](DownloadInfo& info) { info.path = (dir / "no such folder" / "file.bin").string(); },
         DownloadState::Failed, "Cannot write \"<path>\": No such file or directory"},
        {"a file where a folder should be", Reply::ok(ReplyBody::generated(5000)),
         [&](DownloadInfo& info) {
             Korvane::Test::writeFileBytes(dir / "plain", "x");
             info.path = (dir / "plain" / "file.bin").string();
         },
         DownloadState::Failed, "Cannot write \"<path>\": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("/dl/file.bin", c.reply);
        DownloadInfo info = fileInfo("file.bin", static_cast<std::int64_t>(c.reply.body.size()));
        c.adjust(info);
        std::error_code ignored;
        fs::remove(info.path, ignored);
        const std::string text = runLogged(info, c.state);
        std::string expected = c.logged;
        if (const auto at = expected.find("<path>"); at != std::string::npos) {
            expected.replace(at, 6, info.path);
        }
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        // A file that failed its checks is gone, so the next job fetches it whole.
        EXPECT_EQ(fs::exists(info.path), c.state == DownloadState::Completed);
    }
}

TEST_F(BackgroundDownloaderTest, Sha256Table) {
    constexpr std::uint64_t kSize = (3 << 20) + 17;  // several blocks for either digest
    const std::string sha256 = sha256Of(served(kSize));
    std::string upper = sha256;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string other = sha256;
    other[10] = other[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string sha256;
        DownloadState state;
        const char* logged;  // about the SHA-256; "" for nothing
    };
    const Case cases[] = {
        {"none", "", DownloadState::Completed, ""},
        {"matching", sha256, DownloadState::Completed, ""},
        {"matching in upper case", upper, DownloadState::Completed, ""},
        {"another file's", other, DownloadState::Failed, "Bad SHA-256 checksum for "},
        {"63 digits", sha256.substr(1), DownloadState::Failed, "Malformed SHA-256 checksum for "},
        {"not hex", "g" + sha256.substr(1), DownloadState::Failed,
         "Malformed SHA-256 checksum for "},
        {"no text", kUnreadableDigest, DownloadState::Failed, "Malformed SHA-256 checksum for "},
    };
    server.script("/dl/file.bin", rangedFile(kSize));
    for (const bool withMd5 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withMd5 ? ", with MD5" : ", without MD5"));
            DownloadInfo info = fileInfo("file.bin", kSize, withMd5);
            info.sha256 = c.sha256;
            const std::string text = runLogged(info, c.state);
            if (*c.logged != '\0') {
                EXPECT_NE(text.find(c.logged + info.path), std::string::npos) << text;
            }
            if (*c.logged == '\0') {
                EXPECT_EQ(text.find("SHA-256"), std::string::npos) << text;
            }
            // The MD5 is kept for the confirm file whichever digests the reply gave.
            if (withMd5 || !c.sha256.empty()) {
                EXPECT_EQ(downloader.checksum, md5Of(served(kSize)));
            }
            EXPECT_EQ(fs::exists(info.path), c.state == DownloadState::Completed);
            std::error_code ignored;
            fs::remove(info.path, ignored);
        }
    }
}

// The kept prefix of a resumed file is summed too, not only the bytes that arrive.
TEST_F(BackgroundDownloaderTest, Sha256CoversTheKeptPrefixOfAResumedFile) {
    constexpr std::uint64_t kSize = 100000;
    server.script("/dl/file.bin", rangedFile(kSize));
    DownloadInfo info = fileInfo("file.bin", kSize, false);
    info.sha256 = sha256Of(served(kSize));
    Korvane::Test::writeFileBytes(info.path, "x" + served(kSize).substr(1));
    info.currentSize = kSize;
    const std::string text = runLogged(info, DownloadState::Failed);
    EXPECT_NE(text.find("Bad SHA-256 checksum for " + info.path), std::string::npos) << text;
}

TEST_F(BackgroundDownloaderTest, SignatureTable) {
    constexpr std::uint64_t kSize = 70000;
    const std::string sha256 = sha256Of(served(kSize));
    const Korvane::Test::Ed25519KeyPair oldKey;
    const Korvane::Test::Ed25519KeyPair newKey;
    const Korvane::Test::Ed25519KeyPair strangerKey;
    const auto sign = [&](const Korvane::Test::Ed25519KeyPair& key, const std::string& sku,
                          const std::string& version, std::int64_t size,
                          const std::string& digest) {
        return key.Sign(SignedReleaseText(sku, version, size, digest));
    };
    const std::string good = sign(newKey, "SKU", "2.0", kSize, sha256);
    const auto required = std::make_shared<ReleaseKeys>(
        std::vector<std::string>{oldKey.publicPem(), newKey.publicPem()});
    const auto none = std::make_shared<ReleaseKeys>();
    struct Case {
        const char* name;
        std::shared_ptr<ReleaseKeys> keys;
        std::string signature;
        std::string sha256;
        DownloadState state;
        const char* logged;
    };
    const Case cases[] = {
        {"signed with the new key", required, good, sha256, DownloadState::Completed, ""},
        {"signed with the old key", required, sign(oldKey, "SKU", "2.0", kSize, sha256), sha256,
         DownloadState::Completed, ""},
        {"signed with a key not built in", required, sign(strangerKey, "SKU", "2.0", kSize, sha256),
         sha256, DownloadState::Failed, "Bad signature for "},
        {"another file's signature", required,
         sign(newKey, "SKU", "2.0", kSize, sha256Of("another file")), sha256, DownloadState::Failed,
         "Bad signature for "},
        {"another version's", required, sign(newKey, "SKU", "1.9", kSize, sha256), sha256,
         DownloadState::Failed, "Bad signature for "},
        {"another SKU's", required, sign(newKey, "OTHER", "2.0", kSize, sha256), sha256,
         DownloadState::Failed, "Bad signature for "},
        {"another size's", required, sign(newKey, "SKU", "2.0", kSize + 1, sha256), sha256,
         DownloadState::Failed, "Bad signature for "},
        {"truncated", required, good.substr(0, 86), sha256, DownloadState::Failed,
         "Bad signature for "},
        {"not base64", required, "*" + good.substr(1), sha256, DownloadState::Failed,
         "Bad signature for "},
        {"with a line break", required, good.substr(0, 40) + "\n" + good.substr(40), sha256,
         DownloadState::Failed, "Bad signature for "},
        {"missing", required, "", sha256, DownloadState::Failed, "No signature for "},
        {"no SHA-256 to sign", required, good, "", DownloadState::Failed,
         "No SHA-256 checksum for "},
        {"no keys built in: a bad signature is ignored", none, "*", sha256,
         DownloadState::Completed, ""},
        {"no keys built in: a missing one too", none, "", "", DownloadState::Completed, ""},
    };
    server.script("/dl/file.bin", rangedFile(kSize));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadInfo info = fileInfo("file.bin", kSize);
        info.sku = "SKU";
        info.version = "2.0";
        info.sha256 = c.sha256;
        info.signature = c.signature;
        downloader.releaseKeys = c.keys;
        const std::string text = runLogged(info, c.state);
        if (*c.logged != '\0') {
            EXPECT_NE(text.find(c.logged + info.path), std::string::npos) << text;
        }
        EXPECT_EQ(fs::exists(info.path), c.state == DownloadState::Completed);
        std::error_code ignored;
        fs::remove(info.path, ignored);
    }
}

TEST(ReleaseKeysTest, KeysThatAreNoEd25519PublicKeysStillRequireSignatures) {
    const Korvane::Test::Ed25519KeyPair key;
    const std::string text = SignedReleaseText("SKU", "1.0", 3, std::string(64, 'a'));
    for (const std::string& pem : {std::string("garbage"), key.privatePem(), std::string()}) {
        const ReleaseKeys keys({pem});
        EXPECT_TRUE(keys.required());
        EXPECT_FALSE(keys.Verify(text, key.Sign(text)));
    }
    EXPECT_EQ(text, "SKU\n1.0\n3\n" + std::string(64, 'a') + "\n");
    EXPECT_TRUE(ReleaseKeys({key.publicPem()}).Verify(text, key.Sign(text)));
    EXPECT_FALSE(ReleaseKeys().required());
}

TEST_F(BackgroundDownloaderTest, FileThatFailsVerificationIsRemovedAndFetchedWholeNextTime) {
    server.script("/dl/file.bin", rangedFile(300000));
    const DownloadInfo info = fileInfo("file.bin", 300000);
    Korvane::Test::writeFileBytes(info.path, std::string(300000, 'x'));  // right size, wrong bytes
    WriteConfirmFile(info.path, "", ".bin");

    const std::string text = runLogged(info, DownloadState::Failed);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=267232-");
    EXPECT_NE(text.find("Bad checksum for " + info.path), std::string::npos) << text;
    EXPECT_NE(text.find("Removed " + info.path), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(info.path));
    EXPECT_FALSE(fs::exists(ConfirmFilePath(info.path)));

    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"), std::nullopt);
    EXPECT_EQ(downloader.checksum, info.checksum);
}

TEST_F(BackgroundDownloaderTest, FullDiskEndsTheTransferAndKeepsThePartialFile) {
    constexpr std::uint64_t kSize = 4 << 20;
    constexpr std::uint64_t kRoom = 1 << 20;
    server.script("/dl/file.bin", rangedFile(kSize));
    const DownloadInfo info = fileInfo("file.bin", kSize);
    std::string text;
    {
        FileSizeLimit full(kRoom);
        text = runLogged(info, DownloadState::Interrupted, "download:info");
    }
    EXPECT_FALSE(downloader.outOfRoom) << "only a full disk fails the job for lack of room";
    EXPECT_NE(text.find("Error writing \"" + info.path + "\": File too large"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Download complete"), std::string::npos) << text;
    EXPECT_TRUE(fileBytes(info.path) == served(kRoom)) << "partial content differs";

    downloader.Download(info, true);
    EXPECT_EQ(finished(), DownloadState::Completed);
    EXPECT_EQ(server.requests().back().header("Range"),
              "bytes=" + std::to_string(kRoom - 32768) + "-");
    EXPECT_EQ(downloader.checksum, info.checksum);
}

TEST_F(BackgroundDownloaderTest, TrickleBelowTheLowSpeedLimitIsInterrupted) {
    Reply trickle = rangedFile(300000);
    trickle.trickleAfter = 100000;
    trickle.trickleEvery = std::chrono::milliseconds(20);
    server.script("/dl/file.bin", trickle);
    const DownloadInfo info = fileInfo("file.bin", 300000);
    downloader.request.lowSpeedLimit = {1024, std::chrono::milliseconds(300)};

    const std::string text =
        runLogged(info, DownloadState::Interrupted, "web:warning,download:warning");
    EXPECT_NE(text.find("Transfer too slow: request /dl/file.bin moved "), std::string::npos)
        << text;
    const std::string partial = fileBytes(info.path);
    EXPECT_GE(partial.size(), 100000u);
    EXPECT_LT(partial.size(), 300000u);
    EXPECT_NE(text.find("interrupted with " + std::to_string(partial.size()) + " bytes on disk"),
              std::string::npos)
        << text;
}

TEST_F(BackgroundDownloaderTest, ChunkedBodyCutBeforeItsLastChunkIsInterrupted) {
    // Only whole chunks are kept: 40000 bytes each, the last one 20000.
    const struct {
        std::uint64_t cutAfter;
        std::uint64_t kept;
    } cases[] = {{150000, 120000}, {300000, 300000}};
    for (const auto [cutAfter, kept] : cases) {
        SCOPED_TRACE(cutAfter);
        Reply cut = chunked(Reply::ok(ReplyBody::generated(300000)), 40000);
        cut.closeAfter = cutAfter;
        server.script("/dl/file.bin", cut);
        const DownloadInfo info = fileInfo("file.bin", 300000);

        downloader.Download(info, true);
        EXPECT_EQ(finished(), DownloadState::Interrupted);
        EXPECT_TRUE(fileBytes(info.path) == served(kept)) << "partial content differs";

        server.script("/dl/file.bin", rangedFile(300000));
        downloader.Download(info, true);
        EXPECT_EQ(finished(), DownloadState::Completed);
        EXPECT_EQ(downloader.checksum, info.checksum);
        fs::remove(info.path);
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
