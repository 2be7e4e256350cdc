/*
 * Hand-written HTTP answers are fed to a download job through a test server, and the test checks
 * what the job ends in, what file it leaves and what it logs. The framing table has three groups
 * of cases. Valid framings complete with "hello" on disk. Refused framings fail before any byte is
 * written. Broken chunk framings end Interrupted with only the whole chunks kept. A second test
 * checks that a connection whose answer carried both Content-Length and Transfer-Encoding is not
 * used again for the next request. Each case gets its own server, and the cases share only the
 * temporary folder and the file path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/engine/network/ReadBody.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/download/BackgroundDownloader.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::Reply;
using Korvane::Test::TempDir;
using Korvane::Test::TestServer;
namespace fs = std::filesystem;

// Builds a 200 status line, the given fields and the blank line that ends the head, so each field
// must already end in CRLF; for example, head("Content-Length: 5\r\n") gives "HTTP/1.1 200
// OK\r\nContent-Length: 5\r\n\r\n".
std::string head(const std::string& fields) {
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

// One 5-byte chunk holding "hello", then the zero-size last chunk with no trailers and the final
// blank line.
const std::string kChunkedHello = "5\r\nhello\r\n0\r\n\r\n";

// Returns nullopt when no file exists, so a case can tell an answer that wrote nothing apart from
// one that left an empty file, as two broken chunk cases expect.
std::optional<std::string> fileBytes(const fs::path& path) {
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Answers as servers in the field write them, through the whole download job: what it ends
// in, what it leaves on disk (nothing: no file) and what it logs.
TEST(RawAnswerTest, FramingTable) {
    // Two hundred distinct extra fields put in front of a valid Content-Length; the case using
    // them expects the answer to be refused as malformed.
    const std::string manyFields = [] {
        std::string fields;
        for (int i = 0; i < 200; ++i) {
            fields += "X-Field-" + std::to_string(i) + ": x\r\n";
        }
        return fields;
    }();
    // file is nullopt where no file may exist, and logged is a substring the captured log must
    // contain. In the broken chunk group, "8000000000000000" is 2^63, one past the largest 63-bit
    // size, and is expected to leave an empty file; "helloXY0" lacks the CRLF after its chunk, so
    // that chunk is not kept either.
    const struct {
        const char* name;
        std::string raw;
        bool thenClose;
        DownloadState state;
        std::optional<std::string> file;
        const char* logged;
    } cases[] = {
        // Valid answers.
        {"a plain length", head("Content-Length: 5\r\n") + "hello", false, DownloadState::Completed,
         "hello", "Download complete"},
        {"chunks with trailers",
         head("Transfer-Encoding: chunked\r\n") +
             "2\r\nhe\r\n3;x=y\r\nllo\r\n0\r\nDigest: z\r\n\r\n",
         false, DownloadState::Completed, "hello", "Download complete"},
        {"chunked, chunked", head("Transfer-Encoding: chunked, chunked\r\n") + kChunkedHello, false,
         DownloadState::Completed, "hello", "Download complete"},
        {"identity, chunked", head("Transfer-Encoding: identity,chunked\r\n") + kChunkedHello,
         false, DownloadState::Completed, "hello", "Download complete"},
        {"chunked in capitals, spaced", head("Transfer-Encoding:   CHUNKED  \r\n") + kChunkedHello,
         false, DownloadState::Completed, "hello", "Download complete"},
        {"codings over two headers",
         head("Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n") + kChunkedHello,
         false, DownloadState::Completed, "hello", "Download complete"},
        {"chunked beside a length",
         head("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + kChunkedHello, false,
         DownloadState::Completed, "hello", "Content-Length ignored beside Transfer-Encoding"},
        {"an empty length", head("Content-Length: \r\n") + "hello", true, DownloadState::Completed,
         "hello", "ContentLength not found"},
        {"a length sent twice", head("Content-Length: 5\r\nContent-Length: 5\r\n") + "hello", false,
         DownloadState::Completed, "hello", "Download complete"},
        {"100 Continue first",
         "HTTP/1.1 100 Continue\r\n\r\n" + head("Content-Length: 5\r\n") + "hello", false,
         DownloadState::Completed, "hello", "Download complete"},
        {"102 and 103 first",
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
             head("Content-Length: 5\r\n") + "hello",
         false, DownloadState::Completed, "hello", "Interim answer skipped: 103"},
        // Refused answers: nothing is written.
        {"gzip", head("Transfer-Encoding: gzip\r\nContent-Length: 5\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Transfer-Encoding gzip was not asked for"},
        {"deflate under chunks", head("Transfer-Encoding: deflate, chunked\r\n") + kChunkedHello,
         false, DownloadState::Failed, std::nullopt, "Transfer-Encoding deflate was not asked for"},
        {"chunked, then another coding",
         head("Transfer-Encoding: chunked, identity\r\n") + kChunkedHello, true,
         DownloadState::Failed, std::nullopt, "chunked is not the last coding"},
        {"a length listed twice", head("Content-Length: 5, 5\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Malformed response to request /dl/file.bin"},
        {"a negative length", head("Content-Length: -5\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Content-Length: -5"},
        {"a signed length", head("Content-Length: +5\r\n") + "hello", false, DownloadState::Failed,
         std::nullopt, "Content-Length: +5"},
        {"a list of lengths", head("Content-Length: 6,06,6\r\n") + "hello!", false,
         DownloadState::Failed, std::nullopt, "Content-Length: 6,06,6"},
        {"two lengths", head("Content-Length: 5\r\nContent-Length: 6\r\n") + "hello!", false,
         DownloadState::Failed, std::nullopt, "Content-Length: 6 (one of 2 different values)"},
        {"a length of 19 digits", head("Content-Length: 1000000000000000000\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Content-Length: 1000000000000000000"},
        {"a length in letters", head("Content-Length: five\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Malformed response to request /dl/file.bin"},
        {"a bad status line", "HTTP/1.1 2x0 OK\r\nContent-Length: 5\r\n\r\nhello", false,
         DownloadState::Failed, std::nullopt, "Malformed response to request /dl/file.bin"},
        {"too many header fields", head(manyFields + "Content-Length: 5\r\n") + "hello", false,
         DownloadState::Failed, std::nullopt, "Malformed response to request /dl/file.bin"},
        // Broken chunk framing: only whole chunks count.
        {"a chunk size that is not hex",
         head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\nzz\r\nabc\r\n0\r\n\r\n", false,
         DownloadState::Interrupted, "hello", "Malformed chunked body"},
        {"a chunk size beyond 63 bits",
         head("Transfer-Encoding: chunked\r\n") + "8000000000000000\r\nhello\r\n0\r\n\r\n", false,
         DownloadState::Interrupted, "", "Malformed chunked body"},
        {"a chunk without its line end",
         head("Transfer-Encoding: chunked\r\n") + "5\r\nhelloXY0\r\n\r\n", false,
         DownloadState::Interrupted, "", "Malformed chunked body"},
        {"closed before the last chunk",
         head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n3\r\nab", true,
         DownloadState::Interrupted, "hello", "interrupted with 5 bytes on disk"},
        {"closed before the announced length", head("Content-Length: 9\r\n") + "hello", true,
         DownloadState::Interrupted, "hello", "interrupted with 5 bytes on disk"},
    };
    // One folder for all cases; the file is removed after each case so the next one starts with no
    // file at that path.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so a connection one case closed or left half-read cannot carry
        // into the next.
        TestServer server;
        server.script("/dl/file.bin", Reply::rawBytes(c.raw, c.thenClose));
        DownloadInfo info;
        info.url = server.url("/dl/file.bin");
        info.path = (dir / "file.bin").string();
        std::string text;
        {
            // The downloader and the capture live only in this block, so both are gone before the
            // file on disk is read and compared.
            BackgroundDownloader downloader;
            // Captures the download and web channels down to debug level, where the table's
            // expected lines are searched for.
            CapturedLog log("download:debug,web:debug");
            downloader.Download(info, true);
            // Waits for the job's task so that the state compared next is the one the job ended
            // in.
            downloader.task.wait();
            EXPECT_EQ(downloader.state, c.state);
            text = log.text();
        }
        // Compares optionals: nullopt demands that no file exists, while "" demands an existing
        // empty file.
        EXPECT_EQ(fileBytes(info.path), c.file);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        fs::remove(info.path);
    }
}

// The answer to /a announces 3 bytes beside a chunked body; the body read must follow the chunks
// ("hello", not "hel"), and the same WebRequest then asks for /b.
TEST(RawAnswerTest, ConnectionThatCarriedBothLengthsIsNotReused) {
    TestServer server;
    server.script("/a",
                  Reply::rawBytes(head("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") +
                                  kChunkedHello));
    server.script("/b", Reply::ok("b"));
    WebRequest request;
    request.Perform(server.url("/a"), {});
    EXPECT_EQ(Korvane::Test::readBody(request), "hello");
    EXPECT_EQ(request.status, TransferStatus::Complete);
    request.Perform(server.url("/b"), {});
    EXPECT_EQ(Korvane::Test::readBody(request), "b");
    // Two connections for two requests: the connection that carried /a was dropped instead of
    // being reused for /b.
    EXPECT_EQ(server.connections(), 2);
}

}  // namespace
}  // namespace Korvane::UpdateManager
