#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/JsonDocuments.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::deepJson;
using Test::jsonOfSize;
using Test::Nesting;
using Test::Reply;
using Test::ReplyBody;
using Test::TestServer;

constexpr const char* kPath = "/api/resources/soft/1234/windows/latest";

TEST(GetResourcesTest, ValidReplyIsParsedWithTheCallersHeaders) {
    TestServer server;
    server.script(kPath, Reply::ok(R"({"resources": [{"product_sku": "1234", "size": 42,
        "links": {"buy": {"href": "https://shop.invalid/buy"}}}]})"));
    WebRequest request;
    boost::property_tree::ptree reply;
    ASSERT_TRUE(request.GetResources(server.url(kPath), reply, {{"X-Affinity", "beta"}}));
    const auto& element = reply.get_child("resources").front().second;
    EXPECT_EQ(element.get<std::string>("product_sku"), "1234");
    EXPECT_EQ(element.get<std::string>("size"), "42");
    EXPECT_EQ(element.get<std::string>("links.buy.href"), "https://shop.invalid/buy");
    EXPECT_EQ(server.requests().at(0).header("X-Affinity"), "beta");
}

TEST(GetResourcesTest, FailuresAreReportedOnTheWebChannel) {
    TestServer server;
    Reply cut = Reply::ok(ReplyBody::generated(50000));
    cut.closeAfter = 1000;
    const std::uint16_t closedPort =
        Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)).address().port();
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: nothing listens
        std::vector<const char*> logged;
    };
    const Case cases[] = {
        {"invalid JSON",
         Reply::ok("{\"resources\": [1, 2"),
         {"| error  | Invalid json format Response: ",
          "| debug  | Received:\n[LOG] ## {\"resources\": [1, 2"}},
        {"interrupted", cut, {"Failed to get resources, connection interrupted."}},
        {"refused reply", Reply::withStatus(500, "down"), {"Request /"}},
        {"connection failed", std::nullopt, {"Error connecting to "}},
    };
    for (const Case& c : cases) {
        std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + kPath;
        if (c.reply) {
            server.script(kPath, *c.reply);
            url = server.url(kPath);
        }
        WebRequest request;
        boost::property_tree::ptree reply;
        CapturedLog log("web:debug");
        const bool result = request.GetResources(url, reply, {});
        const std::string text = log.text();
        EXPECT_FALSE(result) << c.name;
        for (const char* expected : c.logged) {
            EXPECT_NE(text.find(expected), std::string::npos) << c.name << "\n" << text;
        }
        EXPECT_EQ(text.find("Failed to get resources, connection failed."), std::string::npos)
            << "a refused connection leaves no body to report on";
    }
}

TEST(GetResourcesTest, DepthAndSizeLimits) {
    TestServer server;
    server.script("/next", Reply::ok(R"({"resources": []})"));
    const auto withoutLength = [](Reply reply) {
        reply.contentLength = false;
        return reply;
    };
    const auto chunked = [](Reply reply) {
        reply.chunkSize = 64 * 1024;
        return reply;
    };
    constexpr std::size_t kLimit = JsonReader::kMaxSize;
    const std::string members = R"("resources": [])";
    const ReplyBody fitting = ReplyBody::text(jsonOfSize(members, kLimit));
    const ReplyBody over = ReplyBody::text(jsonOfSize(members, kLimit + 1));
    const ReplyBody far = ReplyBody::generated(4 * kLimit);
    const std::string tooDeep = "Invalid json format Response: nesting too deep (line 1)";
    const std::string tooLarge = "| error  | Failed to get resources, reply larger than " +
                                 std::to_string(kLimit) + " bytes.";
    // Body bytes read at most: a body of unknown length is read one chunk past the limit.
    const std::int64_t oneChunkPast = kLimit + WebRequest::kChunkSize;
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> refusal;  // expected in the log; none: parsed
        std::int64_t mostRead;
    };
    const Case cases[] = {
        {"511 arrays", Reply::ok(deepJson(members, 511, Nesting::Arrays)), {}, oneChunkPast},
        {"512 arrays", Reply::ok(deepJson(members, 512, Nesting::Arrays)), {}, oneChunkPast},
        {"513 arrays", Reply::ok(deepJson(members, 513, Nesting::Arrays)), tooDeep, oneChunkPast},
        {"511 objects", Reply::ok(deepJson(members, 511, Nesting::Objects)), {}, oneChunkPast},
        {"512 objects", Reply::ok(deepJson(members, 512, Nesting::Objects)), {}, oneChunkPast},
        {"513 objects", Reply::ok(deepJson(members, 513, Nesting::Objects)), tooDeep, oneChunkPast},
        {"100000 open brackets", Reply::ok(std::string(100000, '[')), tooDeep, oneChunkPast},
        {"size limit, Content-Length", Reply::ok(fitting), {}, oneChunkPast},
        {"size limit, no length", withoutLength(Reply::ok(fitting)), {}, oneChunkPast},
        {"size limit, chunked", chunked(Reply::ok(fitting)), {}, oneChunkPast},
        {"one byte over, Content-Length", Reply::ok(over), tooLarge, 0},
        {"one byte over, no length", withoutLength(Reply::ok(over)), tooLarge, oneChunkPast},
        {"one byte over, chunked", chunked(Reply::ok(over)), tooLarge, oneChunkPast},
        {"far over, Content-Length", Reply::ok(far), tooLarge, 0},
        {"far over, no length", withoutLength(Reply::ok(far)), tooLarge, oneChunkPast},
        {"far over, chunked", chunked(Reply::ok(far)), tooLarge, oneChunkPast},
    };
    for (const Case& c : cases) {
        server.script(kPath, c.reply);
        WebRequest request;
        boost::property_tree::ptree reply;
        CapturedLog log("web:debug");
        const bool result = request.GetResources(server.url(kPath), reply, {});
        const std::int64_t read = request.bytesRead;
        // What a refusal left unread on the connection must not spoil the next reply.
        boost::property_tree::ptree next;
        const bool nextResult = request.GetResources(server.url("/next"), next, {});
        const std::string text = log.text();
        EXPECT_EQ(result, !c.refusal) << c.name;
        EXPECT_EQ(reply.count("resources"), c.refusal ? 0u : 1u) << c.name;
        if (c.refusal) {
            EXPECT_NE(text.find(*c.refusal), std::string::npos) << c.name;
        }
        EXPECT_LE(read, c.mostRead) << c.name;
        EXPECT_TRUE(nextResult) << c.name;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
