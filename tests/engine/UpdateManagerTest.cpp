#include "updatemanager/src/UpdateManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Resources.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/DownloadFileName.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::Reply;
using Korvane::Test::ScopedEnv;
using Korvane::Test::TempDir;
using Korvane::Test::TestServer;
using Korvane::Test::writeFileBytes;
namespace fs = std::filesystem;

template <typename Event>
struct Recorder : IEventListener<Event> {
    void OnEvent(const Event& event) override { events.push_back(event); }
    std::vector<Event> events;
};

TEST(EventSourceTest, ListenersAreCalledOnceAndOnlyWhileAdded) {
    EventSource<ProductChangedEvent> source;
    Recorder<ProductChangedEvent> listener;
    source.Fire({{"A", "soft"}});  // nobody listens
    source.AddListener(&listener);
    source.AddListener(&listener);
    source.AddListener(nullptr);
    source.Fire({{"B", "soft"}});
    Recorder<ProductChangedEvent> stranger;
    source.RemoveListener(&stranger);
    source.Fire({{"C", "soft"}});
    source.RemoveListener(&listener);
    source.Fire({{"D", "soft"}});
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].key.id, "B");
    EXPECT_EQ(listener.events[1].key.id, "C");
}

TEST(DownloadFileNameTest, NamesTable) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/dl/setup.exe", "setup.exe"},
        {"http://h/dl/setup.exe?v=2&x=/a/b", "setup.exe"},
        {"http://h/dl/setup.exe#frag/x", "setup.exe"},
        {"setup.exe", "setup.exe"},
        {"http://h/dl/", "SKU-installer"},
        {"http://h/dl/.", "SKU-installer"},
        {"http://h/dl/..", "SKU-installer"},
        {"http://h/dl/%2e%2E", "SKU-installer"},
        {"http://h/dl/a%2fb", "SKU-installer"},
        {"http://h/dl/a%2Fb.exe", "SKU-installer"},
        {"http://h/dl/my%20setup.exe", "my%20setup.exe"},
        {"", "SKU-installer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadFileName(c.url, "SKU"), c.name) << c.url;
    }
}

// The product id comes from the scanner file; the name made from it stays in the folder.
TEST(DownloadFileNameTest, AProductIdNeverLeadsOutOfTheFolder) {
    const struct {
        std::string productId;
        const char* name;
    } cases[] = {
        {"../../.bashrc", ".._.._.bashrc-installer"},
        {"/etc/x", "_etc_x-installer"},
        {std::string("a\0/b", 4), "a__b-installer"},
        {"..", "..-installer"},
        {"", "-installer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadFileName("http://h/dl/", c.productId), c.name) << c.productId;
    }
}

// The engine with its folders in a temporary tree and a resources server on loopback.
class UpdateManagerTest : public ::testing::Test {
protected:
    UpdateManagerTest() { Resources::destroyInstance(); }
    ~UpdateManagerTest() override { Resources::destroyInstance(); }

    static std::string element(const std::string& sku, const std::string& version,
                               const std::string& extra = "") {
        return R"({"product_sku":")" + sku + R"(","name":"Server )" + sku +
               R"(","permalink":"http://127.0.0.1/dl/)" + sku + R"(.exe","version":")" + version +
               R"(","resources_site_link":"http://127.0.0.1/site")" + extra + "}";
    }
    void serve(const std::string& type, const std::string& ids, const std::string& elements) {
        server.script("/api/resources/" + type + "/" + ids + "/windows/latest",
                      Reply::ok(R"({"resources":[)" + elements + "]}"));
    }
    static ProductComponent component(const std::string& url, const std::string& hash,
                                      const std::string& kind) {
        ProductComponent c;
        c.permalink = url;
        c.hash = hash;
        c.kind = kind;
        c.size = 1;
        return c;
    }
    static ProductInfo product(const std::string& sku, const std::string& type = "soft") {
        return ProductInfo({sku, type}, sku, "0.0", "");
    }

    TempDir root;
    ScopedEnv home{"HOME", root.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", root.path().string()};
    TestServer server;
};

TEST_F(UpdateManagerTest, ConstructionLogsAndKnowsNoProduct) {
    CapturedLog log("update_manager:info");
    UpdateManager engine("", server.url(""));
    EXPECT_NE(log.text().find(" Initialize UpdateManager"), std::string::npos);
    EXPECT_EQ(engine.downloadFolder, (root / "Downloads").string());
    EXPECT_THROW(engine.GetProduct({"SKU", "soft"}), std::out_of_range);
    EXPECT_TRUE(engine.scanner.products.empty());
}

TEST_F(UpdateManagerTest, ScannerThatStopsLoadingHalfWayIsContained) {
    // A "regkey" text that is not UTF-8 stops the scanner in the middle of its load.
    writeFileBytes(root / "scanner.json",
                   std::string(R"({"scanner": [{"sku": "S", "name": "S", "rules": [{"regkey": )") +
                       R"(["HKEY_LOCAL_MACHINE\\)" + "\xC0\xAF" + R"(\\V", "x.exe"]}]}]})");
    CapturedLog log("update_manager:error");
    UpdateManager engine((root / "scanner.json").string(), server.url(""));
    EXPECT_NE(log.text().find("stopped loading"), std::string::npos) << log.text();
}

TEST_F(UpdateManagerTest, AddedProductIsDescribedAndItsInstallerInitialised) {
    serve("soft", "SKU", element("SKU", "2.4.1"));
    UpdateManager engine("", server.url(""));
    Recorder<ProductChangedEvent> changed;
    Recorder<ProductListChangedEvent> listChanged;
    engine.EventSource<ProductChangedEvent>::AddListener(&changed);
    engine.EventSource<ProductListChangedEvent>::AddListener(&listChanged);

    std::string dump;
    {
        CapturedLog log("update_manager:debug");
        engine.AddProduct(product("SKU"));
        dump = log.text();
    }
    const ProductRecord& record = engine.GetProduct({"SKU", "soft"});
    EXPECT_NE(
        dump.find("Data for SKU:\n  URL:            http://127.0.0.1/dl/SKU.exe\n  SKU:       "
                  "     SKU\n  Type:           soft\n  Local version:  0.0\n  Latest "
                  "Version: 2.4.1\n  Installer File: " +
                  (root / "Downloads" / "SKU.exe").string() + "\n  Status:         update needed"),
        std::string::npos)
        << dump;
    EXPECT_EQ(record.description.latestVersion, "2.4.1");
    EXPECT_TRUE(record.installer.initialized);
    EXPECT_EQ(record.installer.url, "http://127.0.0.1/dl/SKU.exe");
    EXPECT_EQ(record.installer.installerFile, root / "Downloads" / "SKU.exe");
    EXPECT_EQ(record.installer.status, ProductStatus::UpdateNeeded);
    ASSERT_EQ(changed.events.size(), 1u);
    EXPECT_EQ(changed.events[0].key, (ProductKey{"SKU", "soft"}));
    EXPECT_EQ(listChanged.events.size(), 1u);
}

TEST_F(UpdateManagerTest, OneRequestPerTypeInTypeOrder) {
    serve("firmware", "F", element("F", "1.0"));
    serve("soft", "A%3BB", element("A", "1.0") + "," + element("B", "2.0"));
    UpdateManager engine("", server.url(""));
    ProductInfo hidden = product("H");
    hidden.getResources = false;
    engine.ProcessProductInfo({product("A"), product("F", "firmware"), product("B"), hidden});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/resources/firmware/F/windows/latest");
    EXPECT_EQ(requests[1].target, "/api/resources/soft/A%3BB/windows/latest");
    EXPECT_EQ(engine.GetProduct({"B", "soft"}).description.latestVersion, "2.0");
    EXPECT_EQ(engine.GetProduct({"H", "soft"}).description.latestVersion, "");
}

TEST_F(UpdateManagerTest, RepliesThatDoNotFitAreLoggedAndSkipped) {
    serve("soft", "A", element("X", "1.0") + R"(,{"name":"nameless"})");
    UpdateManager engine("", server.url(""));
    CapturedLog log("update_manager:error");
    engine.ProcessProductInfo({product("A")});
    EXPECT_NE(log.text().find("Server gave an unknown sku/product_id: \n[LOG] ## sku = X\n[LOG] ## "
                              "product_id = "),
              std::string::npos)
        << log.text();
}

TEST_F(UpdateManagerTest, UnreachableServerEndsThePass) {
    UpdateManager engine("", "http://127.0.0.1:1");
    CapturedLog log("update_manager:error");
    engine.ProcessProductInfo({product("A"), product("F", "firmware")});
    const std::string text = log.text();
    EXPECT_NE(text.find(" Could not connect to resources server."), std::string::npos) << text;
    EXPECT_EQ(text.find("Could not connect", text.find("Could not connect") + 1), std::string::npos)
        << "a second type was asked for";
}

TEST_F(UpdateManagerTest, ComponentsTakeTheirInstalledHashFromTheFirstRecordFound) {
    const fs::path prefs = root / "prefs" / "settings.json";
    const fs::path shared = root / "var/lib/Korvane/Shared/Install";
    fs::create_directories(prefs.parent_path() / "Install");
    fs::create_directories(shared);
    writeFileBytes(prefs.parent_path() / "Install" / "beside.info", "x\nh1\r\n");
    writeFileBytes(shared / "beside.info", "x\nother\n");
    writeFileBytes(shared / "shared.info", "x\nh2\n");
    writeFileBytes(shared / "firstline.info", "h3\n");
    UpdateManager engine("", server.url(""));
    ProductRecord& record = engine.products.try_emplace({"SKU", "soft"}).first->second;
    record.installer.key = {"SKU", "soft"};
    record.description.prefsPath = prefs.string();
    record.description.components = {
        component("http://h/a.bin", "h1", "beside"), component("http://h/b.bin", "h2", "shared"),
        component("http://h/c.bin", "h3", "firstline"), component("", "h4", "nourl")};
    engine.RefreshComponents(record);
    const auto& components = record.installer.components;
    ASSERT_EQ(components.size(), 4u);
    EXPECT_EQ(components[0].installedHash, "h1");
    EXPECT_EQ(components[0].state, ProductStatus::UpToDate);
    EXPECT_EQ(components[1].state, ProductStatus::UpToDate);
    EXPECT_EQ(components[2].installedHash, "");
    EXPECT_EQ(components[2].state, ProductStatus::UpdateNeeded);
    EXPECT_EQ(components[2].path, root / "Downloads" / "c.bin");
    EXPECT_EQ(components[3].state, ProductStatus::Unknown);

    record.description.components.clear();
    engine.RefreshComponents(record);
    EXPECT_TRUE(record.installer.components.empty());
}

TEST_F(UpdateManagerTest, AComponentKindNeverLeadsItsRecordOutOfTheInstallFolder) {
    const fs::path prefs = root / "prefs" / "settings.json";
    fs::create_directories(prefs.parent_path() / "Install");
    fs::create_directories(root / "outside");
    writeFileBytes(root / "outside" / "record.info", "x\nh1\n");
    writeFileBytes(root / "outside" / "record", "x\nh1\n");
    UpdateManager engine("", server.url(""));
    ProductRecord& record = engine.products.try_emplace({"SKU", "soft"}).first->second;
    record.installer.key = {"SKU", "soft"};
    record.description.prefsPath = prefs.string();
    record.description.components = {
        component("http://h/a.bin", "h1", "../../outside/record"),
        component("http://h/b.bin", "h1", std::string("../../outside/record\0", 21))};
    engine.RefreshComponents(record);
    for (const ComponentState& state : record.installer.components) {
        EXPECT_EQ(state.installedHash, "");
        EXPECT_EQ(state.state, ProductStatus::UpdateNeeded);
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
