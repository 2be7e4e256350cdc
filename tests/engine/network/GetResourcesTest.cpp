#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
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

}  // namespace
}  // namespace Korvane::UpdateManager
