#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProxyVariables.h"
#include "updatemanager/src/network/NoProxy.h"
#include "updatemanager/src/network/Proxy.h"
#include "updatemanager/src/network/ProxyRoute.h"

namespace Korvane::UpdateManager {
namespace {

using Test::ProxyVariables;

TEST(ProxyValueTest, ProxyValuesAreReadAsCurlReadsThem) {
    const struct {
        const char* value;
        Proxy expected;
    } cases[] = {
        {"http://user:password@proxy.example:3128", {"proxy.example", 3128, "user", "password"}},
        {"http://proxy.example:3128", {"proxy.example", 3128, "", ""}},
        {"proxy.example:3128", {"proxy.example", 3128, "", ""}},
        {"proxy.example", {"proxy.example", 1080, "", ""}},
        {"HTTP://proxy.example:8080/", {"proxy.example", 8080, "", ""}},
        {"http://user@proxy.example:3128", {"proxy.example", 3128, "user", ""}},
        {"http://al%69ce:p%40ss%3Aw%2Frd@proxy.example:3128",
         {"proxy.example", 3128, "alice", "p@ss:w/rd"}},
        {"http://user:p@ss@proxy.example:3128", {"proxy.example", 3128, "user", "p@ss"}},
        {"user:pw@10.0.0.1:3128", {"10.0.0.1", 3128, "user", "pw"}},
        {"[::1]:3128", {"::1", 3128, "", ""}},
        {"http://[2001:db8::1]", {"2001:db8::1", 1080, "", ""}},
    };
    for (const auto& c : cases) {
        const ProxyValue read = parseProxy(c.value);
        ASSERT_TRUE(read.proxy) << c.value << ": " << read.problem;
        EXPECT_EQ(*read.proxy, c.expected) << c.value << " read as " << read.proxy->user << ":"
                                           << read.proxy->password << "@" << read.proxy->address();
    }
    EXPECT_EQ(parseProxy("[::1]:3128").proxy->address(), "[::1]:3128");
}

TEST(ProxyValueTest, UnusableValuesAreRefusedWithoutQuotingTheirCredentials) {
    const struct {
        const char* value;
        const char* problem;
    } cases[] = {
        {"socks5://someone:secret@proxy.example:1080",
         "names socks5://proxy.example:1080: only http:// proxies are supported"},
        {"socks5h://proxy.example", "names socks5h://proxy.example:1080"},
        {"https://someone:secret@proxy.example:443", "names https://proxy.example:443"},
        {"http://someone:secret@proxy.example:99999", "cannot be read as"},
        {"http://someone:secret@proxy.example:port", "cannot be read as"},
        {"http://someone:secret@:3128", "names no host"},
        {"http://someone:se/cret@proxy.example:3128",
         "characters in its credentials are not encoded"},
        {"http://someone:se?cret@proxy.example:3128",
         "characters in its credentials are not encoded"},
    };
    for (const auto& c : cases) {
        const ProxyValue read = parseProxy(c.value);
        EXPECT_FALSE(read.proxy) << c.value;
        EXPECT_NE(read.problem.find(c.problem), std::string::npos)
            << c.value << ": " << read.problem;
        EXPECT_EQ(read.problem.find("cret"), std::string::npos) << c.value << ": " << read.problem;
        EXPECT_EQ(read.problem.find("someone"), std::string::npos)
            << c.value << ": " << read.problem;
    }
}

TEST(NoProxyTest, HostsAreMatchedAsCurlMatchesThem) {
    const struct {
        const char* noProxy;
        const char* host;
        bool bypassed;
    } cases[] = {
        // Names: the name itself and the names under it.
        {"example.com", "example.com", true},
        {"example.com", "a.example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil.org", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {".example.com", "badexample.com", false},
        {"example.com.", "example.com", true},
        {"EXAMPLE.com", "www.Example.COM", true},
        // The list: blanks trimmed, empty entries skipped.
        {" other.org ,  example.com ", "example.com", true},
        {" other.org ,, ", "example.com", false},
        {"", "example.com", false},
        // "*" alone matches everything; as one entry among others, nothing.
        {"*", "example.com", true},
        {" * ", "10.1.2.3", true},
        {"*,other.org", "example.com", false},
        // A port after an entry is ignored.
        {"example.com:8080", "example.com", true},
        {"[::1]:8080", "::1", true},
        // Addresses: the same address, or inside a network.
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"0.0.1", "127.0.0.1", false},
        {"127.0.0.0/8", "127.1.2.3", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.0/40", "10.0.0.1", false},
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"0:0:0:0:0:0:0:1", "::1", true},
        {"fe80::/10", "fe80::1", true},
        {"fe80::/10", "2001:db8::1", false},
        {"::1", "127.0.0.1", false},
        // Loopback is not special: a name does not match an address.
        {"localhost", "127.0.0.1", false},
        {"127.0.0.1", "localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bypassesProxy(c.noProxy, c.host), c.bypassed)
            << "no_proxy \"" << c.noProxy << "\", host " << c.host;
    }
}

TEST(ProxyRouteTest, VariablesAreChosenAsCurlChoosesThem) {
    const std::string a = "http://proxy-a.example:3128";
    const std::string b = "http://proxy-b.example:3128";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* scheme;
        const char* expectedProxy;  // nullptr: straight to the server
        const char* variable;
    } cases[] = {
        {"http_proxy for http", {{"http_proxy", a}}, "http", "proxy-a.example:3128", "http_proxy"},
        {"HTTP_PROXY for http", {{"HTTP_PROXY", a}}, "http", "proxy-a.example:3128", "HTTP_PROXY"},
        {"lower case first",
         {{"http_proxy", a}, {"HTTP_PROXY", b}},
         "http",
         "proxy-a.example:3128",
         "http_proxy"},
        {"set but empty means none", {{"http_proxy", ""}, {"HTTP_PROXY", b}}, "http", nullptr, ""},
        {"http_proxy is not for https", {{"http_proxy", a}}, "https", nullptr, ""},
        {"https_proxy for https",
         {{"https_proxy", a}},
         "https",
         "proxy-a.example:3128",
         "https_proxy"},
        {"HTTPS_PROXY for https",
         {{"HTTPS_PROXY", a}},
         "https",
         "proxy-a.example:3128",
         "HTTPS_PROXY"},
        {"https_proxy is not for http", {{"https_proxy", a}}, "http", nullptr, ""},
        {"all_proxy is not read", {{"all_proxy", a}, {"ALL_PROXY", a}}, "https", nullptr, ""},
        {"no_proxy",
         {{"https_proxy", a}, {"no_proxy", "updates.example"}},
         "https",
         nullptr,
         "no_proxy"},
        {"NO_PROXY",
         {{"https_proxy", a}, {"NO_PROXY", "updates.example"}},
         "https",
         nullptr,
         "NO_PROXY"},
        {"empty no_proxy first",
         {{"https_proxy", a}, {"no_proxy", ""}, {"NO_PROXY", "*"}},
         "https",
         "proxy-a.example:3128",
         "https_proxy"},
        {"no_proxy for another host",
         {{"https_proxy", a}, {"no_proxy", "other.example"}},
         "https",
         "proxy-a.example:3128",
         "https_proxy"},
        {"no_proxy before an unusable proxy",
         {{"https_proxy", "socks5://proxy-a.example"}, {"no_proxy", "*"}},
         "https",
         nullptr,
         "no_proxy"},
    };
    for (const auto& c : cases) {
        const ProxyVariables environment(c.settings);
        const ProxyRoute route = proxyRouteFor(c.scheme, "updates.example");
        EXPECT_TRUE(route.refusal.empty()) << c.name << ": " << route.refusal;
        EXPECT_EQ(route.proxy ? route.proxy->address() : "(none)",
                  c.expectedProxy ? c.expectedProxy : "(none)")
            << c.name;
        EXPECT_EQ(route.variable, c.variable) << c.name;
    }
}

TEST(ProxyRouteTest, AnUnusableProxyRefusesTheRequest) {
    const ProxyVariables environment(
        ProxyVariables::Settings{{"https_proxy", "socks5://user:secret@proxy.example"}});
    const ProxyRoute route = proxyRouteFor("https", "updates.example");
    EXPECT_FALSE(route.proxy);
    EXPECT_EQ(route.refusal,
              "https_proxy names socks5://proxy.example:1080: only http:// proxies are supported");
}

}  // namespace
}  // namespace Korvane::UpdateManager
