#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>

#include <cctype>
#include <sstream>
#include <string_view>

#include "tests/engine/network/ReadBody.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/network/SSLContextInitializer.h"
#include "updatemanager/src/network/TrustedRoots.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::readBody;
using Test::Reply;
using Test::ReplyBody;
using Test::testCertificates;
using Test::TestServer;

// Every HTTPS test of this binary trusts the test CA, whichever test sets up TLS first.
const auto* const kTrustTestCa =
    ::testing::AddGlobalTestEnvironment(new Korvane::Test::TrustTestCa);

// "Mon, 02 Jan 2006 15:04:05 GMT": A a letter, 0 a digit, anything else itself.
bool startsWithHttpDate(std::string_view text) {
    constexpr std::string_view kShape = "Aaa, 00 Aaa 0000 00:00:00 GMT";
    if (text.size() < kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool fits = kShape[i] == '0'   ? std::isdigit(c) != 0
                          : kShape[i] == 'A' ? std::isupper(c) != 0
                          : kShape[i] == 'a' ? std::islower(c) != 0
                                             : text[i] == kShape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

class WebRequestHttpsTest : public ::testing::Test {
protected:
    Poco::Korvane::SSLContextInitializer tls;
    WebRequest request;
};

TEST_F(WebRequestHttpsTest, CertificateFromTheTrustedCaIsAccepted) {
    TestServer server(testCertificates().good);
    server.script("/dl/setup.exe", Reply::ok(ReplyBody::generated(2 * 1024 * 1024)));
    const std::string port = std::to_string(server.port());
    for (const std::string& url :
         {server.url("/dl/setup.exe"), "HTTPS://127.0.0.1:" + port + "/dl/setup.exe",
          server.url("/dl/setup.exe", "localhost")}) {
        request.Perform(url, {});
        ASSERT_TRUE(request.ok) << url;
        EXPECT_EQ(readBody(request), ReplyBody::generatedBytes(0, 2 * 1024 * 1024)) << url;
        EXPECT_EQ(request.status, TransferStatus::Complete) << url;
        EXPECT_EQ(request.extension, ".exe");
    }
    EXPECT_EQ(server.connections(), 2) << "127.0.0.1 twice on one session, localhost on another";
}

TEST_F(WebRequestHttpsTest, FailingCertificatesAreRefusedAndLogged) {
    const struct {
        const char* name;
        const Korvane::Test::TlsIdentity& identity;
        const char* host;
        const char* reason;
    } cases[] = {
        {"unknown CA", testCertificates().unknownCa, "127.0.0.1",
         "unable to get local issuer certificate"},
        {"expired", testCertificates().expired, "127.0.0.1", "certificate has expired"},
        {"wrong IP address", testCertificates().wrongHost, "127.0.0.1", "IP address mismatch"},
        {"wrong host name", testCertificates().wrongHost, "localhost", "hostname mismatch"},
    };
    for (const auto& c : cases) {
        TestServer server(c.identity);
        server.script("/x", Reply::ok("secret content"));
        CapturedLog log;
        request.Perform(server.url("/x", c.host), {});
        const std::string text = log.text();
        EXPECT_FALSE(request.ok) << c.name;
        EXPECT_EQ(request.status, TransferStatus::ConnectionFailed) << c.name;
        EXPECT_TRUE(server.requests().empty()) << c.name;
        EXPECT_NE(text.find("| tls "), std::string::npos) << c.name << text;
        EXPECT_NE(text.find("Certificate refused: " + std::string(c.reason)), std::string::npos)
            << c.name << text;
        for (const std::string label : {"valid from: ", "valid until: ", "now: "}) {
            const std::size_t at = text.find(label);
            ASSERT_NE(at, std::string::npos) << c.name << label;
            EXPECT_TRUE(startsWithHttpDate(std::string_view(text).substr(at + label.size())))
                << text.substr(at, 60);
        }
        EXPECT_NE(text.find("Error connecting to https://"), std::string::npos) << c.name << text;
    }
}

TEST_F(WebRequestHttpsTest, SessionIsReplacedWhenTheSchemeChanges) {
    TestServer plain;
    plain.script("/a", Reply::ok("a"));
    const std::string httpUrl = plain.url("/a");
    const std::string httpsUrl = "https://127.0.0.1:" + std::to_string(plain.port()) + "/a";

    request.Perform(httpUrl, {});
    EXPECT_EQ(readBody(request), "a");
    request.Perform(httpsUrl, {});  // a TLS client on the same host and port: a new session
    EXPECT_EQ(request.status, TransferStatus::ConnectionFailed);
    request.Perform(httpUrl, {});
    EXPECT_EQ(readBody(request), "a");
    EXPECT_EQ(plain.connections(), 3);
    EXPECT_EQ(plain.requests().size(), 2u);
}

TEST_F(WebRequestHttpsTest, RedirectFromHttpsToHttpIsRefused) {
    TestServer secure(testCertificates().good);
    TestServer plain;
    plain.script("/final", Reply::ok("over plain http"));
    secure.script("/start", Reply::redirect(302, plain.url("/final")));
    CapturedLog log;
    request.Perform(secure.url("/start"), {});
    const std::string text = log.text();
    EXPECT_FALSE(request.ok);
    EXPECT_EQ(request.status, TransferStatus::Failed);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_NE(
        text.find("Refused redirect from " + secure.url("/start") + " to " + plain.url("/final")),
        std::string::npos)
        << text;
}

TEST_F(WebRequestHttpsTest, LaterInitializersSetNothingUp) {
    const Poco::Net::Context::Ptr before = Poco::Net::SSLManager::instance().defaultClientContext();
    CapturedLog log;
    { Poco::Korvane::SSLContextInitializer again; }
    const std::string text = log.text();
    EXPECT_EQ(text.find("| init "), std::string::npos) << text;
    EXPECT_EQ(Poco::Net::SSLManager::instance().defaultClientContext(), before);
}

TEST_F(WebRequestHttpsTest, ClientContextRequiresTls12WithoutLegacySuites) {
    SSL_CTX* context = Poco::Net::SSLManager::instance().defaultClientContext()->sslContext();
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_depth(context), 9);
    EXPECT_NE(SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER, 0);
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    ASSERT_GT(sk_SSL_CIPHER_num(ciphers), 0);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
        const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
        const std::string name = SSL_CIPHER_get_name(cipher);
        for (const char* legacy : {"RC4", "DES-CBC3", "MD5", "NULL", "EXP", "ADH", "AECDH"}) {
            EXPECT_EQ(name.find(legacy), std::string::npos) << name;
        }
        EXPECT_NE(SSL_CIPHER_get_auth_nid(cipher), NID_auth_null) << name;
    }
}

TEST(TrustedRootsTest, BundleIsAddedFromMemory) {
    Poco::Net::Context context(Poco::Net::Context::CLIENT_USE, "",
                               Poco::Net::Context::VERIFY_RELAXED, 9, false);
    const std::string bundle = "# comment before the first root\n" + testCertificates().caPem;
    EXPECT_EQ(Poco::Korvane::addTrustedRoots(context.sslContext(), bundle), 1u);
    EXPECT_EQ(Poco::Korvane::addTrustedRoots(context.sslContext(), ""), 0u);
    EXPECT_EQ(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.sslContext())) == nullptr,
              false);

    const std::string damaged =
        testCertificates().caPem.substr(0, 200) + "\n-----END CERTIFICATE-----\n";
    EXPECT_THROW(Poco::Korvane::addTrustedRoots(context.sslContext(), damaged), std::runtime_error);
    EXPECT_THROW(
        Poco::Korvane::addTrustedRoots(
            context.sslContext(), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
        std::runtime_error);
    EXPECT_NO_THROW(
        Poco::Korvane::addTrustedRoots(context.sslContext(), Poco::Korvane::builtInTrustedRoots()));
}

}  // namespace
}  // namespace Korvane::UpdateManager
