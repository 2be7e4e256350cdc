/*
 * Tests BuildResourcesUrl as a table: it concatenates the server text, "/api/resources/", the
 * type, the ids joined by ";", the platform and the version, separated by "/" and with no
 * escaping.
 */
#include "updatemanager/src/resources/ResourcesUrl.h"

#include <gtest/gtest.h>

#include "updatemanager/src/resources/ResourcesDefaults.h"

namespace Korvane::UpdateManager {
namespace {

TEST(BuildResourcesUrlTest, Table) {
    struct Case {
        std::string server;
        std::string type;
        std::vector<std::string> ids;
        std::string platform;
        std::string expected;
    };
    // An empty platform drops its segment entirely, while an empty id list leaves an empty segment
    // between two slashes; a trailing "/" on the server is kept, which doubles the slash.
    const Case cases[] = {
        {"http://127.0.0.1:8080",
         "soft",
         {"1234", "Product-A"},
         "windows",
         "http://127.0.0.1:8080/api/resources/soft/1234;Product-A/windows/latest"},
        {"host", "soft", {"1234"}, "windows", "host/api/resources/soft/1234/windows/latest"},
        {"host", "soft", {}, "windows", "host/api/resources/soft//windows/latest"},
        {"host/", "soft", {"1234"}, "windows", "host//api/resources/soft/1234/windows/latest"},
        {"host", "firmware", {"a", "b", "c"}, "", "host/api/resources/firmware/a;b;c/latest"},
        // Nothing is escaped.
        {"host", "so ft", {"a b", "c?d#e"}, "win", "host/api/resources/so ft/a b;c?d#e/win/latest"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildResourcesUrl(c.server, c.type, c.ids, c.platform, "latest"), c.expected);
    }
}

TEST(ResourcesDefaultsTest, BuiltInValues) {
    EXPECT_EQ(kAffinityHeaderName, "Api-Affinity");
    // Checks only that a default server exists, not what it is.
    EXPECT_FALSE(DefaultResourcesServer().empty());
}

}  // namespace
}  // namespace Korvane::UpdateManager
