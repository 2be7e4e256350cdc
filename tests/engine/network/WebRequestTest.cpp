#include "updatemanager/src/network/WebRequest.h"

#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <sstream>

#include "tests/engine/network/ReadBody.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestServer.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::readBody;
using Test::Reply;
using Test::ReplyBody;
using Test::TestServer;

std::uint16_t closedPort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();  // nothing listens there once the socket is gone
}

class WebRequestTest : public ::testing::Test {
protected:
    TestServer server;
    WebRequest request;
};

TEST_F(WebRequestTest, WholeBodyArrivesAndCompletes) {
    const std::uint64_t size = 3 * 1024 * 1024 + 17;
    server.script("/dl/setup.exe", Reply::ok(ReplyBody::generated(size)));

    request.Perform(server.url("/dl/setup.exe"), {});
    ASSERT_TRUE(request.ok);
    EXPECT_EQ(request.contentLength, static_cast<std::int64_t>(size));
    EXPECT_EQ(request.extension, ".exe");
    EXPECT_EQ(readBody(request), ReplyBody::generatedBytes(0, size));
    EXPECT_EQ(request.status, TransferStatus::Complete);
    EXPECT_EQ(request.received, static_cast<std::int64_t>(size));
    EXPECT_DOUBLE_EQ(request.progress, 1.0);
}

TEST_F(WebRequestTest, SessionIsKeptForTheSameHostAndPortAndReplacedOtherwise) {
    TestServer other;
    server.script("/a", Reply::ok("a"));
    other.script("/a", Reply::ok("b"));
    struct Step {
        const TestServer& server;
        const char* host;
        int connectionsAfter;  // on that server
    };
    const Step steps[] = {
        {server, "127.0.0.1", 1}, {server, "127.0.0.1", 1}, {server, "localhost", 2},
        {server, "localhost", 2}, {other, "127.0.0.1", 1},  {server, "127.0.0.1", 3},
    };
    for (const Step& step : steps) {
        request.Perform(step.server.url("/a", step.host), {});
        readBody(request);
        EXPECT_EQ(request.status, TransferStatus::Complete) << step.host;
        EXPECT_EQ(step.server.connections(), step.connectionsAfter)
            << step.host << " port " << step.server.port();
    }
}

TEST_F(WebRequestTest, RangeHeaderFollowsTheResumeOffset) {
    server.script("/f", Reply::ok("x"));
    const struct {
        std::int64_t offset;
        std::optional<std::string> range;
    } cases[] = {{0, std::nullopt}, {1048576, "bytes=1048576-"}};
    for (const auto& c : cases) {
        request.resumeOffset = c.offset;
        request.Perform(server.url("/f"), {{"Range", "bytes=5-"}, {"X-Extra", "1"}});
        readBody(request);
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.header("Range"),
                  c.offset > 0 ? c.range : std::optional<std::string>("bytes=5-"));
        EXPECT_EQ(sent.header("X-Extra"), "1");
    }
}

TEST_F(WebRequestTest, ResumedTransferCountsAgainstTheWholeFile) {
    Reply reply = Reply::ok(ReplyBody::generated(1000));
    reply.honourRange = true;
    server.script("/f.bin", reply);

    std::ostringstream file;
    file << ReplyBody::generatedBytes(0, 900);  // what an earlier attempt left on disk
    request.resumeOffset = 900;
    request.Perform(server.url("/f.bin"), {});
    ASSERT_TRUE(request.ok);
    EXPECT_EQ(request.contentLength, 100);
    while (request.CanRead()) {
        request.ReadChunk(file);
    }
    EXPECT_EQ(request.status, TransferStatus::Complete);
    EXPECT_EQ(request.received, 1000);
    EXPECT_DOUBLE_EQ(request.progress, 1.0);
    EXPECT_EQ(file.str(), ReplyBody::generatedBytes(0, 1000));
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=900-");
}

TEST_F(WebRequestTest, UnsatisfiableRangeTable) {
    struct Case {
        const char* name;
        std::optional<std::string> contentRange;
        bool ok;
        TransferStatus status;
        const char* logged;
    };
    const Case cases[] = {
        {"total equals offset", "bytes */1000", true, TransferStatus::Complete, nullptr},
        {"other total", "bytes */2000", false, TransferStatus::Failed, "Request /r failed,"},
        {"letters", "bytes */abc", false, TransferStatus::Failed,
         "Bad response header: Content-Range: bytes */abc"},
        {"no header", std::nullopt, false, TransferStatus::ConnectionFailed,
         "Error connecting to "},
    };
    for (const Case& c : cases) {
        Reply reply = Reply::withStatus(416, "<html>range</html>");
        if (c.contentRange) {
            reply.headers.emplace_back("Content-Range", *c.contentRange);
        }
        server.script("/r", reply);
        CapturedLog log;
        request.resumeOffset = 1000;
        request.Perform(server.url("/r"), {});
        EXPECT_EQ(request.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(request.contentLength, 0) << c.name;
            EXPECT_FALSE(request.CanRead()) << c.name;
        }
        EXPECT_EQ(request.status, c.status) << c.name;
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << log.text();
        }
    }
}

TEST_F(WebRequestTest, ResumingAWholeFileSucceedsWithNothingToRead) {
    Reply reply = Reply::ok(ReplyBody::generated(1000));
    reply.honourRange = true;
    server.script("/f", reply);
    request.resumeOffset = 1000;
    request.Perform(server.url("/f"), {});
    EXPECT_TRUE(request.ok);
    EXPECT_EQ(readBody(request), "");
    EXPECT_EQ(request.status, TransferStatus::Complete);

    // The 416 page was drained: the next request on the kept connection reads its own reply.
    server.script("/g", Reply::ok("next"));
    request.resumeOffset = 0;
    request.Perform(server.url("/g"), {});
    EXPECT_EQ(readBody(request), "next");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(WebRequestTest, ErrorPageIsLoggedAndFails) {
    server.script("/missing", Reply::withStatus(404, "<html>no such file</html>"));
    CapturedLog log;
    request.Perform(server.url("/missing"), {});
    EXPECT_FALSE(request.ok);
    EXPECT_EQ(request.status, TransferStatus::Failed);
    const std::string& text = log.text();
    EXPECT_NE(text.find("Request /missing failed,\n  response:\nHTTP/1.1 404 Not Found"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<html>no such file</html>"), std::string::npos) << text;
}

TEST_F(WebRequestTest, RedirectsAreFollowedWithTheirBodyDropped) {
    for (int code : {301, 302, 303, 307, 308}) {
        server.script("/start.exe", Reply::redirect(code, "/middle"));
        server.script("/middle", Reply::redirect(code, server.url("/dl/final.msi", "localhost")));
        server.script("/dl/final.msi", Reply::ok("content"));
        request.resumeOffset = 5;
        request.Perform(server.url("/start.exe?x=1"), {});
        ASSERT_TRUE(request.ok) << code;
        EXPECT_EQ(readBody(request), "content") << code;
        EXPECT_EQ(request.status, TransferStatus::Complete) << code;
        EXPECT_EQ(request.extension, ".msi") << code;
        const auto sent = server.requests();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[sent.size() - 2].target, "/middle");
        EXPECT_EQ(sent.back().target, "/dl/final.msi");
        EXPECT_EQ(sent.back().header("Range"), "bytes=5-") << code;
    }
}

TEST_F(WebRequestTest, RedirectChainLongerThanFiveIsRefused) {
    for (int hop = 1; hop <= 6; ++hop) {
        server.script("/hop" + std::to_string(hop),
                      Reply::redirect(302, "/hop" + std::to_string(hop + 1)));
    }
    server.script("/hop7", Reply::ok("end"));
    const struct {
        const char* start;
        bool ok;
    } cases[] = {{"/hop2", true}, {"/hop1", false}};
    for (const auto& c : cases) {
        CapturedLog log;
        request.Perform(server.url(c.start), {});
        EXPECT_EQ(request.ok, c.ok) << c.start;
        EXPECT_EQ(readBody(request), c.ok ? "end" : "") << c.start;
        EXPECT_EQ(request.status, c.ok ? TransferStatus::Complete : TransferStatus::Failed);
        EXPECT_EQ(log.text().find("Too many redirects") != std::string::npos, !c.ok) << log.text();
    }
}

TEST_F(WebRequestTest, CredentialsAreSentOnlyToTheirOwnHostAndNeverLogged) {
    server.script("/private", Reply::redirect(302, "/private2"));
    server.script("/private2", Reply::redirect(302, server.url("/public", "localhost")));
    server.script("/public", Reply::ok("done"));
    const std::string port = std::to_string(server.port());
    const struct {
        std::string url;
        WebRequest::Headers headers;
        const char* authorization;
    } cases[] = {
        // "user:s3cret" in Base64
        {"http://user:s3cret@127.0.0.1:" + port + "/private", {}, "Basic dXNlcjpzM2NyZXQ="},
        {"http://127.0.0.1:" + port + "/private",
         {{"authorization", "Bearer s3cr"}},
         "Bearer s3cr"},
    };
    for (const auto& c : cases) {
        CapturedLog log("web:debug");
        const std::size_t before = server.requests().size();
        request.Perform(c.url, c.headers);
        const std::string body = readBody(request);
        const std::string text = log.text();
        EXPECT_EQ(body, "done");
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), before + 3);
        EXPECT_EQ(sent[before].header("Authorization"), c.authorization);
        EXPECT_EQ(sent[before + 1].header("Authorization"), c.authorization);
        EXPECT_EQ(sent[before + 2].header("Authorization"), std::nullopt) << "another host";
        EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
        if (c.headers.empty()) {
            EXPECT_NE(text.find("Authenticate with user"), std::string::npos) << text;
        }
    }
}

TEST_F(WebRequestTest, PasswordIsHiddenInConnectionErrors) {
    CapturedLog log;
    const std::string port = std::to_string(closedPort());
    request.Perform("http://user:s3cret@127.0.0.1:" + port + "/x", {});
    request.Perform("http://user:s3cret@127.0.0.1:99999/x", {});
    EXPECT_EQ(request.status, TransferStatus::ConnectionFailed);
    const std::string& text = log.text();
    EXPECT_NE(text.find("Error connecting to http://user:***@127.0.0.1:" + port + "/x: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(WebRequestTest, ContentDispositionTable) {
    const struct {
        std::optional<std::string> disposition;
        const char* extension;
    } cases[] = {
        {"attachment; filename=setup.msi", ".msi"},
        {"attachment; filename=\"pack.zip\"", ".zip"},
        {"attachment; filename=\"Setup 2.exe\"", ".bin"},  // cut at the blank
        {"attachment; filename=noextension", ".bin"},
        {"attachment", ".bin"},
        {"inline;filename=a.b.c.tar.gz", ".gz"},
        {std::nullopt, ".bin"},
    };
    for (const auto& c : cases) {
        Reply reply = Reply::ok("x");
        if (c.disposition) {
            reply.headers.emplace_back("Content-Disposition", *c.disposition);
        }
        server.script("/dl/file.bin", reply);
        request.Perform(server.url("/dl/file.bin"), {});
        readBody(request);
        EXPECT_EQ(request.extension, c.extension) << c.disposition.value_or("(none)");
    }
}

TEST_F(WebRequestTest, ExtensionComesFromTheLastPathSegment) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/dl/setup.exe", ".exe"},       {"/dl/pack.tar.gz", ".gz"}, {"/", ""},
        {"/dl/setup.exe?v=2.0", ".exe"}, {"/v1.2/latest", ""},
    };
    for (const auto& c : cases) {
        request.Perform(server.url(c.path), {});
        EXPECT_EQ(request.extension, c.extension) << c.path;
    }
}

TEST_F(WebRequestTest, UrlWithoutSchemeIsPlainHttp) {
    server.script("/pub/setup.exe", Reply::ok("abc"));
    request.Perform("127.0.0.1:" + std::to_string(server.port()) + "/pub/setup.exe", {});
    EXPECT_EQ(readBody(request), "abc");
    EXPECT_EQ(request.extension, ".exe");
}

TEST_F(WebRequestTest, BodyWithoutLengthEndsWithTheConnection) {
    Reply reply = Reply::ok(ReplyBody::generated(100000));
    reply.contentLength = false;
    server.script("/stream", reply);
    CapturedLog log;
    request.Perform(server.url("/stream"), {});
    ASSERT_TRUE(request.ok);
    EXPECT_EQ(request.contentLength, -1);
    EXPECT_EQ(readBody(request), ReplyBody::generatedBytes(0, 100000));
    EXPECT_EQ(request.status, TransferStatus::Complete);
    EXPECT_DOUBLE_EQ(request.progress, 0.0);
    EXPECT_NE(log.text().find("ContentLength not found in response of request /stream"),
              std::string::npos);
}

TEST_F(WebRequestTest, CutConnectionIsInterrupted) {
    Reply reply = Reply::ok(ReplyBody::generated(100000));
    reply.closeAfter = 30000;
    server.script("/cut", reply);
    request.Perform(server.url("/cut"), {});
    ASSERT_TRUE(request.ok);
    const std::string body = readBody(request);
    EXPECT_EQ(request.status, TransferStatus::Interrupted);
    EXPECT_EQ(body, ReplyBody::generatedBytes(0, body.size()));
    EXPECT_LT(body.size(), 100000u);

    // The object stays usable.
    server.script("/next", Reply::ok("next"));
    request.Perform(server.url("/next"), {});
    EXPECT_EQ(readBody(request), "next");
    EXPECT_EQ(request.status, TransferStatus::Complete);
}

TEST(WebRequestTimeoutTest, StalledServerIsInterruptedAfterTheReceiveTimeout) {
    TestServer server;
    Reply reply = Reply::ok(ReplyBody::generated(100000));
    reply.stallAfter = 20000;
    reply.stallFor = std::chrono::minutes(5);  // ended by the server's destruction
    server.script("/stall", reply);
    WebRequest request(std::chrono::milliseconds(300));
    request.Perform(server.url("/stall"), {});
    ASSERT_TRUE(request.ok);
    const std::string body = readBody(request);
    EXPECT_EQ(request.status, TransferStatus::Interrupted);
    EXPECT_LE(body.size(), 20000u);
}

TEST_F(WebRequestTest, UnreachablePortFailsAndTheNextRequestReconnects) {
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    {
        CapturedLog log;
        request.Perform(url, {});
        EXPECT_FALSE(request.ok);
        EXPECT_EQ(request.status, TransferStatus::ConnectionFailed);
        EXPECT_NE(log.text().find("Error connecting to " + url + ": "), std::string::npos)
            << log.text();
    }

    server.script("/y", Reply::ok("y"));
    request.Perform(server.url("/y"), {});
    EXPECT_EQ(readBody(request), "y");
    EXPECT_EQ(request.status, TransferStatus::Complete);
}

TEST_F(WebRequestTest, UnparseableUrlFailsWithoutThrowing) {
    for (const char* url : {"http://127.0.0.1:99999/x", "http://[::1/x", "http://host:port/x"}) {
        CapturedLog log;
        EXPECT_NO_THROW(request.Perform(url, {})) << url;
        EXPECT_FALSE(request.ok) << url;
        EXPECT_EQ(request.status, TransferStatus::ConnectionFailed) << url;
        EXPECT_NE(log.text().find(std::string("Error connecting to ") + url), std::string::npos)
            << url;
    }
}

TEST_F(WebRequestTest, RequestTargetIsEncodedTwice) {
    const struct {
        const char* path;
        const char* target;
    } cases[] = {
        {"/dl/my file.exe", "/dl/my%2520file.exe"},
        {"/api/resources/soft/1234;Product-A/windows/latest",
         "/api/resources/soft/1234%3BProduct-A/windows/latest"},
        {"/a-b_c~d/e.f?x=1&y=a:b", "/a-b_c~d/e.f?x=1&y=a:b"},
        {"/q?name=%41", "/q?name=%2541"},
        {"", "/"},
    };
    for (const auto& c : cases) {
        request.Perform(server.url(c.path), {});
        EXPECT_EQ(server.requests().back().target, c.target) << c.path;
    }
}

TEST_F(WebRequestTest, UnreadBodyDoesNotSpillIntoTheNextResponse) {
    server.script("/big", Reply::ok(ReplyBody::generated(1 << 20)));
    server.script("/small", Reply::ok("small"));
    request.Perform(server.url("/big"), {});
    std::ostringstream partial;
    request.ReadChunk(partial);  // the caller stops early

    request.Perform(server.url("/small"), {});
    ASSERT_TRUE(request.ok);
    EXPECT_EQ(readBody(request), "small");
    EXPECT_EQ(request.status, TransferStatus::Complete);
}

}  // namespace
}  // namespace Korvane::UpdateManager
