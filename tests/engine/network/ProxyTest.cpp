#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/network/ReadBody.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ProxyVariables.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"
#include "tests/support/TinyProxy.h"
#include "updatemanager/src/network/SSLContextInitializer.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::NginxServer;
using Test::ProxyVariables;
using Test::readBody;
using Test::RecordedRequest;
using Test::Reply;
using Test::ReplyBody;
using Test::testCertificates;
using Test::TestServer;
using Test::TinyProxy;

const auto* const kTrustTestCa =
    ::testing::AddGlobalTestEnvironment(new Korvane::Test::TrustTestCa);

constexpr std::uint64_t kFileSize = 3 * 1024 * 1024;
constexpr const char* kVia = "korvane-test-proxy";

std::string base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << text;
    encoder.close();
    return out.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// "127.0.0.1:port" of a port nobody listens on.
std::string deadAddress() {
    return "127.0.0.1:" + std::to_string(NginxServer::freePort());
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(proxy.waitUntilListening()) << proxy.log(); }

    // Downloads the whole file from server and checks it arrived whole.
    void expectDownload(const TestServer& server, const std::string& host = "127.0.0.1") {
        request.resumeOffset = 0;
        request.Perform(server.url("/setup.exe", host), {});
        ASSERT_TRUE(request.ok);
        EXPECT_EQ(readBody(request), ReplyBody::generatedBytes(0, kFileSize));
        EXPECT_EQ(request.status, TransferStatus::Complete);
    }

    // Nothing of the machine's own proxy settings; each test sets what it needs over this.
    ProxyVariables cleared;
    TinyProxy proxy;
    Poco::Korvane::SSLContextInitializer tls;
    WebRequest request;
};

Reply fileReply() {
    Reply reply = Reply::ok(ReplyBody::generated(kFileSize));
    reply.honourRange = true;
    return reply;
}

// The same file served over HTTP and over HTTPS.
class ProxyOriginsTest : public ProxyTest {
protected:
    ProxyOriginsTest() {
        server.script("/setup.exe", fileReply());
        secure.script("/setup.exe", fileReply());
    }

    TestServer server;
    TestServer secure{testCertificates().good};
};

TEST_F(ProxyTest, PlainHttpTakesTheProxyOfItsVariable) {
    TestServer server;
    server.script("/setup.exe", fileReply());
    const std::string dead = "http://" + deadAddress();
    const struct {
        const char* name;
        ProxyVariables::Settings settings;
        bool throughProxy;
    } cases[] = {
        {"http_proxy as a URL", {{"http_proxy", proxy.url()}}, true},
        {"http_proxy as host:port", {{"http_proxy", proxy.address()}}, true},
        {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, true},
        {"lower case first", {{"http_proxy", proxy.url()}, {"HTTP_PROXY", dead}}, true},
        {"set but empty means none", {{"http_proxy", ""}, {"HTTP_PROXY", dead}}, false},
        {"https_proxy is not for http", {{"https_proxy", dead}}, false},
        {"none", {}, false},
    };
    // One request object throughout: a session made for one route must not carry the next.
    for (const auto& c : cases) {
        const ProxyVariables environment(c.settings);
        const std::size_t before = proxy.requests().size();
        expectDownload(server);
        const std::vector<std::string> seen = proxy.requests();
        const std::optional<std::string> via = server.requests().back().header("Via");
        if (c.throughProxy) {
            ASSERT_EQ(seen.size(), before + 1) << c.name << "\n" << proxy.log();
            EXPECT_EQ(seen.back(), "GET " + server.url("/setup.exe") + " HTTP/1.1") << c.name;
            EXPECT_TRUE(via && contains(*via, kVia)) << c.name << ": " << via.value_or("no Via");
        } else {
            EXPECT_EQ(seen.size(), before) << c.name << "\n" << proxy.log();
            EXPECT_FALSE(via) << c.name << ": " << *via;
        }
    }
}

TEST_F(ProxyTest, HttpsGoesThroughATunnelAndResumes) {
    TestServer server(testCertificates().good);
    server.script("/setup.exe", fileReply());
    const ProxyVariables environment({{"https_proxy", proxy.url()}});
    constexpr std::int64_t kOffset = 1024 * 1024;
    CapturedLog log;
    request.resumeOffset = kOffset;
    request.Perform(server.url("/setup.exe"), {});
    const std::string rest = readBody(request);
    const std::string text = log.text();
    EXPECT_EQ(request.status, TransferStatus::Complete) << text;
    EXPECT_EQ(rest, ReplyBody::generatedBytes(kOffset, kFileSize - kOffset));
    EXPECT_EQ(request.resumeOffset, kOffset);
    expectDownload(server);

    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1";
    EXPECT_EQ(proxy.requests(), std::vector<std::string>{tunnel}) << proxy.log();
    const std::vector<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Range"), "bytes=" + std::to_string(kOffset) + "-");
    EXPECT_FALSE(seen[1].header("Range"));
    EXPECT_EQ(server.connections(), 1) << "both requests in one tunnel";
    for (const RecordedRequest& arrived : seen) {
        EXPECT_FALSE(arrived.header("Proxy-Authorization"));
        EXPECT_EQ(arrived.target, "/setup.exe");
    }
    EXPECT_TRUE(contains(text, "Connecting to https://127.0.0.1:" + std::to_string(server.port()) +
                                   " through proxy " + proxy.address() + " (https_proxy)"))
        << text;
}

TEST_F(ProxyOriginsTest, NoProxyListsHostsThatGoAroundIt) {
    const struct {
        const char* noProxyVariable;
        const char* noProxy;
        const TestServer& server;
        const char* host;
        bool bypassed;
    } cases[] = {
        {"no_proxy", "127.0.0.1", server, "127.0.0.1", true},
        {"no_proxy", "localhost", server, "localhost", true},
        {"no_proxy", ".localhost", server, "localhost", true},
        {"no_proxy", "LOCALHOST:8080", server, "localhost", true},
        {"no_proxy", "*", server, "127.0.0.1", true},
        {"no_proxy", " example.com , 127.0.0.1 ", server, "127.0.0.1", true},
        {"no_proxy", "127.0.0.0/8", server, "127.0.0.1", true},
        {"NO_PROXY", "127.0.0.1", server, "127.0.0.1", true},
        {"no_proxy", "127.0.0.1", secure, "127.0.0.1", true},
        {"no_proxy", "127.0.0.2", server, "127.0.0.1", false},
        {"no_proxy", "calhost", server, "localhost", false},
        {"no_proxy", "localhost", server, "127.0.0.1", false},
        {"no_proxy", "example.com", secure, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        const ProxyVariables environment({{"http_proxy", proxy.url()},
                                          {"https_proxy", proxy.url()},
                                          {c.noProxyVariable, c.noProxy}});
        const std::string name =
            std::string(c.noProxyVariable) + "=\"" + c.noProxy + "\", " + c.server.url("/", c.host);
        const std::size_t before = proxy.requests().size();
        expectDownload(c.server, c.host);
        EXPECT_EQ(proxy.requests().size(), before + (c.bypassed ? 0 : 1)) << name << "\n"
                                                                          << proxy.log();
    }
}

TEST_F(ProxyOriginsTest, ProxyCredentialsAreSentAndNeverLogged) {
    const std::string user = "alice";
    const std::string password = "s3cret.pw";
    TinyProxy guarded(TinyProxy::Options::basicAuth(user, password));
    ASSERT_TRUE(guarded.waitUntilListening()) << guarded.log();
    const std::string at = "@" + guarded.address();
    // tinyproxy 1.11 answers missing credentials with 407 but wrong ones with 401, which through
    // a plain-HTTP proxy cannot be told from the server's own 401.
    const std::string refused = "Proxy " + guarded.address() + " refused the request: ";
    const std::string failed = "Request /setup.exe through proxy " + guarded.address() + " failed";
    struct Outcome {
        TransferStatus status;
        std::string logged;
    };
    const struct {
        const char* name;
        std::string proxyUrl;
        Outcome http;
        Outcome https;
    } cases[] = {
        {"right, percent-encoded",
         "http://al%69ce:s3cret%2Epw" + at,
         {TransferStatus::Complete, ""},
         {TransferStatus::Complete, ""}},
        {"right, without a scheme",
         user + ":" + password + at,
         {TransferStatus::Complete, ""},
         {TransferStatus::Complete, ""}},
        {"wrong password",
         "http://alice:wrong.pw" + at,
         {TransferStatus::Failed, failed},
         {TransferStatus::ConnectionFailed, refused + "401 Unauthorized"}},
        {"no password",
         "http://alice" + at,
         {TransferStatus::Failed, failed},
         {TransferStatus::ConnectionFailed, refused + "401 Unauthorized"}},
        {"no credentials",
         guarded.url(),
         {TransferStatus::ConnectionFailed, refused + "407 Proxy Authentication Required"},
         {TransferStatus::ConnectionFailed, refused + "407 Proxy Authentication Required"}},
    };
    std::string logged;  // by every case
    for (const auto& c : cases) {
        for (const TestServer* origin : {&server, &secure}) {
            const ProxyVariables environment(
                {{"http_proxy", c.proxyUrl}, {"https_proxy", c.proxyUrl}});
            const Outcome& expected = origin->secure() ? c.https : c.http;
            const std::string name = std::string(c.name) + ", " + origin->url("/");
            const std::size_t before = origin->requests().size();
            CapturedLog log;
            request.Perform(origin->url("/setup.exe"), {});
            const std::string body = readBody(request);
            const std::string text = log.text();
            logged += text;
            EXPECT_EQ(request.status, expected.status) << name << "\n" << text;
            EXPECT_TRUE(contains(text, expected.logged)) << name << "\n" << text;
            if (expected.status == TransferStatus::Complete) {
                EXPECT_EQ(body, ReplyBody::generatedBytes(0, kFileSize)) << name;
                ASSERT_EQ(origin->requests().size(), before + 1) << name;
                EXPECT_FALSE(origin->requests().back().header("Proxy-Authorization")) << name;
            } else {
                EXPECT_FALSE(request.ok) << name;
                EXPECT_EQ(origin->requests().size(), before) << name;
            }
        }
    }
    for (const std::string& secret :
         {password, std::string("s3cret%2Epw"), std::string("wrong.pw"), user + ":",
          base64(user + ":" + password), base64(user + ":wrong.pw")}) {
        EXPECT_FALSE(contains(logged, secret)) << secret << " logged:\n" << logged;
    }
}

TEST_F(ProxyOriginsTest, AProxyThatCannotCarryTheRequestFailsTheConnection) {
    TinyProxy withoutUpstream(TinyProxy::Options::upstream(NginxServer::freePort()));
    ASSERT_TRUE(withoutUpstream.waitUntilListening()) << withoutUpstream.log();
    const std::string dead = deadAddress();
    const struct {
        const char* name;
        std::string proxyAddress;
        std::string logged;
    } cases[] = {
        {"nobody listens", dead, "Proxy " + dead + " cannot be reached: Connection refused"},
        {"it cannot reach the server", withoutUpstream.address(),
         "Proxy " + withoutUpstream.address() + " refused the request: 502"},
    };
    for (const auto& c : cases) {
        for (const TestServer* origin : {&server, &secure}) {
            const ProxyVariables environment({{"http_proxy", "http://" + c.proxyAddress},
                                              {"https_proxy", "http://" + c.proxyAddress}});
            const std::string name = std::string(c.name) + ", " + origin->url("/");
            CapturedLog log;
            request.Perform(origin->url("/setup.exe"), {});
            const std::string text = log.text();
            EXPECT_FALSE(request.ok) << name;
            EXPECT_EQ(request.status, TransferStatus::ConnectionFailed) << name;
            EXPECT_TRUE(origin->requests().empty()) << name << ": it went around the proxy";
            EXPECT_TRUE(contains(
                text, "Error connecting to " + origin->url("/setup.exe") + ": " + c.logged))
                << name << "\n"
                << text;
        }
    }
}

TEST_F(ProxyOriginsTest, AProxySettingThatCannotBeUsedRefusesTheRequest) {
    const std::string port = std::to_string(proxy.port());
    const struct {
        std::string value;
        std::string logged;
    } cases[] = {
        {"socks5://alice:s3cret@127.0.0.1:" + port,
         "names socks5://127.0.0.1:" + port + ": only http:// proxies are supported"},
        {"https://127.0.0.1:" + port, "names https://127.0.0.1:" + port},
        {"http://127.0.0.1:99999", "cannot be read"},
        {"http://alice:s3/cret@127.0.0.1:" + port, "cannot be read"},
    };
    for (const auto& c : cases) {
        for (const TestServer* origin : {&server, &secure}) {
            const char* variable = origin->secure() ? "https_proxy" : "http_proxy";
            const ProxyVariables environment({{variable, c.value}});
            const std::string name = c.value + ", " + origin->url("/");
            CapturedLog log;
            request.Perform(origin->url("/setup.exe"), {});
            const std::string text = log.text();
            EXPECT_FALSE(request.ok) << name;
            EXPECT_EQ(request.status, TransferStatus::ConnectionFailed) << name;
            EXPECT_TRUE(origin->requests().empty()) << name << ": it went around the proxy";
            EXPECT_TRUE(contains(text, "Error connecting to " + origin->url("/setup.exe") +
                                           ": Proxy setting " + variable + " " + c.logged))
                << name << "\n"
                << text;
            EXPECT_FALSE(contains(text, "cret")) << text;
        }
    }
    EXPECT_TRUE(proxy.requests().empty()) << proxy.log();
}

TEST_F(ProxyTest, CertificateChecksStayTheSameThroughTheTunnel) {
    const struct {
        const char* name;
        const Korvane::Test::TlsIdentity& identity;
        const char* host;
        const char* reason;
    } cases[] = {
        {"wrong host name", testCertificates().wrongHost, "localhost", "hostname mismatch"},
        {"wrong IP address", testCertificates().wrongHost, "127.0.0.1", "IP address mismatch"},
        {"unknown CA", testCertificates().unknownCa, "127.0.0.1",
         "unable to get local issuer certificate"},
    };
    const ProxyVariables environment({{"https_proxy", proxy.url()}});
    for (const auto& c : cases) {
        TestServer server(c.identity);
        server.script("/setup.exe", fileReply());
        CapturedLog log;
        request.Perform(server.url("/setup.exe", c.host), {});
        const std::string text = log.text();
        EXPECT_FALSE(request.ok) << c.name;
        EXPECT_EQ(request.status, TransferStatus::ConnectionFailed) << c.name;
        EXPECT_TRUE(server.requests().empty()) << c.name;
        EXPECT_EQ(proxy.requests().back(), "CONNECT " + std::string(c.host) + ":" +
                                               std::to_string(server.port()) + " HTTP/1.1")
            << c.name;
        EXPECT_TRUE(contains(text, "Certificate refused: " + std::string(c.reason)))
            << c.name << "\n"
            << text;
        EXPECT_TRUE(contains(text, "Error connecting to " + server.url("/setup.exe", c.host) +
                                       " through proxy " + proxy.address() + ": "))
            << c.name << "\n"
            << text;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
