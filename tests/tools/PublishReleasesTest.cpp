#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Ed25519KeyPair.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/download/ReleaseKeys.h"
#include "updatemanager/src/resources/ProductDescription.h"

namespace Korvane::Test {
namespace {

namespace fs = std::filesystem;
using Members = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

// A manifest whose members are all texts, written by hand; `raw` members go in as written.
std::string manifestJson(const Members& members, const Members& raw = {}) {
    std::string json = "{";
    for (const auto& [name, value] : members) {
        json += (json.size() > 1 ? "," : "") + ("\"" + name + "\":\"" + value + "\"");
    }
    for (const auto& [name, value] : raw) {
        json += (json.size() > 1 ? "," : "") + ("\"" + name + "\":" + value);
    }
    return json + "}";
}

// Every file below `folder` by relative path, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        tree[name] = entry.is_regular_file() ? readFileBytes(entry.path()) : "<folder>";
    }
    return tree;
}

// Summed apart from the engine's own digests, which the publisher uses.
std::string sha256Of(const fs::path& file) {
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(readFileBytes(file));
    return Poco::DigestEngine::digestToHex(engine.digest());
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A private key as PEM, encrypted when a passphrase is given.
std::string privateKeyPem(const Key& key, const std::string& passphrase = {}) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    auto* phrase = reinterpret_cast<unsigned char*>(const_cast<char*>(passphrase.data()));
    EXPECT_EQ(PEM_write_bio_PrivateKey(bio.get(), key.get(), cipher, phrase,
                                       static_cast<int>(passphrase.size()), nullptr, nullptr),
              1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A catalog folder and a site folder in a temporary folder; the engine's folders are moved
// there too, as reading a reply with release notes looks for them.
class PublishReleasesTest : public ::testing::Test {
protected:
    void writeFile(const fs::path& relative, const std::string& bytes) const {
        fs::create_directories((catalog / relative).parent_path());
        writeFileBytes(catalog / relative, bytes);
    }

    // A release of product `sku` whose installer holds its SKU, version and channel.
    void writeRelease(const std::string& sku, const std::string& version,
                      const std::string& channel = {}) const {
        const std::string name = sku + "-" + version + (channel.empty() ? "" : "-" + channel);
        writeFile(name + ".sh", "setup " + name);
        writeFile(name + ".json", manifestJson({{"product_sku", sku},
                                                {"type", "soft"},
                                                {"platform", "windows"},
                                                {"version", version},
                                                {"channel", channel},
                                                {"file", name + ".sh"}}));
    }

    ProcessResult publish(const Words& extra = {},
                          const std::string& baseUrl = kBaseUrl + "/") const {
        Words argv = {PUBLISH_RELEASES_EXECUTABLE,
                      "--catalog",
                      catalog.string(),
                      "--out",
                      out.string(),
                      "--base-url",
                      baseUrl};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProcess(PUBLISH_RELEASES_EXECUTABLE, argv);
    }

    boost::property_tree::ptree reply(const fs::path& path) const {
        return UpdateManager::JsonReader::readFile(out / "www" / path);
    }

    static inline const std::string kBaseUrl = "http://127.0.0.1:8080";

    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv folders{"KORVANE_FOLDER_ROOT", dir.path().string()};
    const fs::path catalog = dir / "catalog";
    const fs::path out = dir / "site";
};

TEST_F(PublishReleasesTest, EveryReplyGivesTheEngineTheNewestReleaseOfItsChannel) {
    const Members demo{{"product_sku", "demo-product"},
                       {"product_id", "1234"},
                       {"name", "Demo Product"},
                       {"type", "soft"},
                       {"platform", "windows"}};
    // Sorted by manifest name, 10.0 is neither first nor last, and "9.9" is the greatest text.
    for (const auto& [manifest, version] :
         {std::pair{"demo/a.json", "2.0"}, {"demo/b.json", "10.0"}, {"demo/c.json", "9.9"}}) {
        Members members = demo;
        members["version"] = version;
        members["file"] = std::string("setup-") + version + ".sh";
        writeFile(std::string("demo/setup-") + version + ".sh", std::string("setup ") + version);
        writeFile(manifest,
                  manifestJson(members, {{"links", R"({"faq_page":{"href":"http://faq"}})"},
                                         {"components", R"([{"file":"parts/core.zip",)"
                                                        R"("kind":"core","hash":"abc"}])"}}));
    }
    writeFile("demo/parts/core.zip", "core bytes");
    Members beta = demo;
    beta.merge(Members{{"version", "10.1"}, {"file", "setup-10.1.sh"}, {"channel", "beta"}});
    writeFile("demo/setup-10.1.sh", "setup 10.1 beta");
    writeFile("demo/beta.json", manifestJson(beta, {{"release_notes_html", R"("<p>New</p>")"},
                                                    {"platform_min_version", R"("10")"}}));
    writeFile("other/other-1.0.zip", std::string("PK\x03\x04 zip", 9));
    writeFile("other/release.json", manifestJson({{"product_sku", "other-product"},
                                                  {"type", "soft"},
                                                  {"platform", "windows"},
                                                  {"version", "1.0"},
                                                  {"file", "other-1.0.zip"}}));
    // Its beta channel is behind the default one.
    writeRelease("lagging", "2.0");
    writeRelease("lagging", "1.5", "beta");

    const ProcessResult run = publish();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_NE(run.output.find("published demo-product 10.1 (channel beta) -> "
                              "api/resources/soft/demo-product/windows/latest\n"),
              std::string::npos)
        << run.output;

    const struct {
        const char* reply;
        const char* sku;
        const char* version;
        const char* file;    // below www/
        const char* source;  // below the catalog
        const char* name;
        bool hasComponent;
    } cases[] = {
        {"api/resources/soft/demo-product/windows/latest", "demo-product", "10.0",
         "files/demo-product/10.0/setup-10.0.sh", "demo/setup-10.0.sh", "Demo Product", true},
        {"api/resources/soft/1234/windows/latest", "demo-product", "10.0",
         "files/demo-product/10.0/setup-10.0.sh", "demo/setup-10.0.sh", "Demo Product", true},
        {"channels/beta/api/resources/soft/demo-product/windows/latest", "demo-product", "10.1",
         "files/demo-product/10.1/setup-10.1.sh", "demo/setup-10.1.sh", "Demo Product", false},
        {"channels/beta/api/resources/soft/1234/windows/latest", "demo-product", "10.1",
         "files/demo-product/10.1/setup-10.1.sh", "demo/setup-10.1.sh", "Demo Product", false},
        {"api/resources/soft/other-product/windows/latest", "other-product", "1.0",
         "files/other-product/1.0/other-1.0.zip", "other/other-1.0.zip", "other-product", false},
        {"channels/beta/api/resources/soft/other-product/windows/latest", "other-product", "1.0",
         "files/other-product/1.0/other-1.0.zip", "other/other-1.0.zip", "other-product", false},
        {"channels/beta/api/resources/soft/lagging/windows/latest", "lagging", "2.0",
         "files/lagging/2.0/lagging-2.0.sh", "lagging-2.0.sh", "lagging", false},
    };
    const boost::property_tree::ptree notes =
        reply("channels/beta/api/resources/soft/demo-product/windows/latest");
    const auto& element = notes.get_child("resources").front().second;
    EXPECT_EQ(element.get<std::string>("release_notes_html"), "<p>New</p>");
    EXPECT_EQ(element.get<std::string>("platform_min_version"), "10");
    EXPECT_FALSE(element.get_child_optional("components"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const boost::property_tree::ptree tree = reply(c.reply);
        ASSERT_EQ(tree.get_child("resources").size(), 1u);
        UpdateManager::ProductDescription description;
        description.key = UpdateManager::ProductKey(c.sku, "soft");
        ASSERT_TRUE(description.AddResourceServerInfo(tree.get_child("resources").front().second));

        const fs::path published = out / "www" / c.file;
        EXPECT_EQ(description.name, c.name);
        EXPECT_EQ(description.latestVersion, c.version);
        EXPECT_EQ(description.permalink, kBaseUrl + "/" + c.file);
        EXPECT_EQ(description.size, fs::file_size(published));
        EXPECT_EQ(description.checksum, UpdateManager::ComputeFileChecksum(published));
        EXPECT_EQ(description.sha256, sha256Of(published));
        EXPECT_EQ(description.signature, "");
        EXPECT_EQ(readFileBytes(published), readFileBytes(catalog / c.source));
        EXPECT_EQ(description.productPageUrl, kBaseUrl + "/");
        ASSERT_EQ(description.components.size(), c.hasComponent ? 1u : 0u);
        if (c.hasComponent) {
            const UpdateManager::ProductComponent& core = description.components.front();
            const fs::path part = out / "www" / "files/demo-product/10.0/core.zip";
            EXPECT_EQ(core.kind, "core");
            EXPECT_EQ(core.hash, "abc");
            EXPECT_EQ(core.permalink, kBaseUrl + "/files/demo-product/10.0/core.zip");
            EXPECT_EQ(readFileBytes(part), "core bytes");
            EXPECT_EQ(core.size, fs::file_size(part));
            EXPECT_EQ(core.checksum, UpdateManager::ComputeFileChecksum(part));
            EXPECT_EQ(core.sha256, sha256Of(part));
            EXPECT_EQ(core.signature, "");
            EXPECT_EQ(description.faqUrl, "http://faq");
        }
    }
}

TEST_F(PublishReleasesTest, EverySignedFileVerifiesWithTheSigningKeysPublicKeyOnly) {
    writeFile("demo/setup-2.0.sh", "setup 2.0");
    writeFile("demo/core.zip", "core bytes");
    writeFile("demo/release.json",
              manifestJson({{"product_sku", "demo"},
                            {"type", "soft"},
                            {"platform", "windows"},
                            {"version", "2.0"},
                            {"file", "setup-2.0.sh"}},
                           {{"components", R"([{"file":"core.zip","kind":"core","hash":"c"}])"}}));
    writeFile("other/other-1.0.zip", std::string("PK\x03\x04 zip", 9));
    writeFile("other/release.json", manifestJson({{"product_sku", "other"},
                                                  {"type", "soft"},
                                                  {"platform", "windows"},
                                                  {"version", "1.0"},
                                                  {"file", "other-1.0.zip"}}));
    const Ed25519KeyPair signing;
    const Ed25519KeyPair other;
    writeFileBytes(dir / "signing-key.pem", signing.privatePem());

    const ProcessResult run = publish({"--signing-key", (dir / "signing-key.pem").string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // What each file's signature must vouch for: a component is signed under its product's SKU
    // and release version, with its own size and SHA-256.
    struct Signed {
        std::string label;
        std::string sku;
        std::string version;
        fs::path file;
        std::uint64_t size;
        std::string sha256;
        std::string signature;
    };
    std::vector<Signed> files;
    for (const char* sku : {"demo", "other"}) {
        const boost::property_tree::ptree tree =
            reply(std::string("api/resources/soft/") + sku + "/windows/latest");
        UpdateManager::ProductDescription description;
        description.key = UpdateManager::ProductKey(sku, "soft");
        ASSERT_TRUE(description.AddResourceServerInfo(tree.get_child("resources").front().second));
        const std::string prefix = kBaseUrl + "/";
        files.push_back({sku, sku, description.latestVersion,
                         out / "www" / description.permalink.substr(prefix.size()),
                         description.size, description.sha256, description.signature});
        for (const UpdateManager::ProductComponent& component : description.components) {
            files.push_back({"component", sku, description.latestVersion,
                             out / "www" / component.permalink.substr(prefix.size()),
                             component.size, component.sha256, component.signature});
        }
    }
    ASSERT_EQ(files.size(), 3u);
    const UpdateManager::ReleaseKeys trusted({signing.publicPem()});
    const UpdateManager::ReleaseKeys untrusted({other.publicPem()});
    for (const Signed& file : files) {
        SCOPED_TRACE(file.label);
        EXPECT_EQ(file.size, fs::file_size(file.file));
        EXPECT_EQ(file.sha256, sha256Of(file.file));
        const std::string text = UpdateManager::SignedReleaseText(
            file.sku, file.version, static_cast<std::int64_t>(file.size), file.sha256);
        EXPECT_TRUE(trusted.Verify(text, file.signature)) << file.signature;
        EXPECT_FALSE(untrusted.Verify(text, file.signature));
        // Each signature vouches for its own file only.
        for (const Signed& another : files) {
            if (&another != &file) {
                EXPECT_FALSE(trusted.Verify(text, another.signature)) << another.label;
            }
        }
    }
}

TEST_F(PublishReleasesTest, SigningKeysThatCannotSignAreRefused) {
    writeRelease("demo", "1.0");
    const Ed25519KeyPair pair;
    const struct {
        const char* label;
        std::optional<std::string> pem;  // nothing: no such file
        const char* reason;
    } cases[] = {
        {"missing", std::nullopt, "cannot read the signing key "},
        {"rsa", privateKeyPem(Key(EVP_RSA_gen(2048), &EVP_PKEY_free)), "is no unencrypted Ed25519"},
        {"ec", privateKeyPem(Key(EVP_EC_gen("P-256"), &EVP_PKEY_free)),
         "is no unencrypted Ed25519"},
        {"encrypted",
         privateKeyPem(Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free),
                       "passphrase"),
         "is no unencrypted Ed25519"},
        {"public", pair.publicPem(), "is no unencrypted Ed25519"},
        {"garbage", "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n",
         "is no unencrypted Ed25519"},
        {"empty", "", "is no unencrypted Ed25519"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path key = dir / (std::string(c.label) + ".pem");
        if (c.pem) {
            writeFileBytes(key, *c.pem);
        }

        const ProcessResult run = publish({"--signing-key", key.string()});

        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        // One line that names the file: no part of the key is ever shown.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("publish-releases: ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(key.string()), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(PublishReleasesTest, NginxConfigServesTheFinalSiteAndEveryChannel) {
    writeRelease("demo", "1.0");
    writeRelease("demo", "1.1", "beta");
    writeRelease("demo", "1.2", "nightly");
    const std::string cwd = fs::current_path().string();
    const struct {
        const char* baseUrl;
        Words extra;
        std::string listen;  // every line that the options decide
    } cases[] = {
        {"http://127.0.0.1:8080/", {}, "    listen 127.0.0.1:8080;\n    root"},
        {"http://127.0.0.1", {}, "    listen 127.0.0.1:80;\n    root"},
        {"https://127.0.0.1/", {}, "    listen 127.0.0.1:443;\n    root"},
        {"http://[::1]:8080", {}, "    listen [::1]:8080;\n    root"},
        {"http://127.0.0.1:8080", {"--listen", "127.0.0.2:9000"}, "    listen 127.0.0.2:9000;\n"},
        {"https://127.0.0.1:8443",
         {"--tls-certificate", "tls/cert.pem", "--tls-key", "tls/key.pem"},
         "    listen 127.0.0.1:8443 ssl;\n    ssl_certificate \"" + cwd +
             "/tls/cert.pem\";\n    ssl_certificate_key \"" + cwd + "/tls/key.pem\";\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseUrl);
        const ProcessResult run = publish(c.extra, c.baseUrl);
        ASSERT_EQ(run.exitCode, 0) << run.errors;

        const std::string config = readFileBytes(out / "nginx-site.conf");
        EXPECT_NE(config.find(c.listen), std::string::npos) << config;
        EXPECT_NE(config.find("    root \"" + (out / "www").string() + "\";\n"), std::string::npos)
            << config;
        EXPECT_NE(config.find("    default \"\";\n"
                              "    \"beta\" \"/channels/beta\";\n"
                              "    \"nightly\" \"/channels/nightly\";\n}\n"),
                  std::string::npos)
            << config;
    }
}

TEST_F(PublishReleasesTest, RefusedManifestsAreReportedAndTheOthersPublished) {
    writeRelease("good", "1.0");
    writeRelease("good", "1.1", "beta");
    writeFile("bad.sh", "setup bad");
    writeFile("core.zip", "core");
    writeFile("folder/inside.txt", "a folder, not a file");
    writeFile("other/good-1.0.sh", "another file of the same name");
    writeFile("sub/bad.sh", "another file of the same name");
    writeFileBytes(dir / "outside.sh", "outside the catalog");
    fs::create_symlink(dir / "outside.sh", catalog / "link.sh");
    const std::string goodOutput =
        "published good 1.0 (default channel) -> api/resources/soft/good/windows/latest\n"
        "published good 1.1 (channel beta) -> api/resources/soft/good/windows/latest\n";

    const Members bad{{"product_sku", "bad"},
                      {"type", "soft"},
                      {"platform", "windows"},
                      {"version", "1.0"},
                      {"file", "bad.sh"}};
    // The changes to `bad`; an empty value removes the member.
    const struct {
        Members changes;
        std::string reason;
        std::string raw = {};  // when set, the manifest's whole text
        Members rawMembers = {};
    } cases[] = {
        {{}, "unreadable JSON", R"({"product_sku": "bad", )"},
        {{}, "unreadable JSON", "[1, 2"},
        {{{"product_sku", ""}}, R"(required member "product_sku" is missing or empty)"},
        {{{"type", ""}}, R"(required member "type" is missing or empty)"},
        {{{"platform", ""}}, R"(required member "platform" is missing or empty)"},
        {{{"version", ""}}, R"(required member "version" is missing or empty)"},
        {{{"file", ""}}, R"(required member "file" is missing or empty)"},
        {{{"file", ""}}, R"(member "file" must be a text)", {}, {{"file", R"(["bad.sh"])"}}},
        {{{"version", "1"}}, R"(version "1" is not a version the engine can read)"},
        {{{"version", "1.x"}}, R"(version "1.x" is not a version the engine can read)"},
        {{{"version", "1.70000"}}, R"(version "1.70000" is not a version the engine can read)"},
        {{{"product_sku", "a/b"}}, R"(product_sku "a/b" is not a path segment the engine)"},
        {{{"product_sku", "a b"}}, R"(product_sku "a b" is not a path segment the engine)"},
        {{{"product_sku", "a;b"}}, R"(product_sku "a;b" is not a path segment the engine)"},
        {{{"product_sku", ".."}}, R"(product_sku ".." is not a path segment the engine)"},
        {{{"product_sku", "caf\u00e9"}}, "is not a path segment the engine"},
        {{{"product_id", "12/34"}}, R"(product_id "12/34" is not a path segment the engine)"},
        {{{"type", "so ft"}}, R"(type "so ft" is not a path segment the engine)"},
        {{{"platform", "win;dows"}}, R"(platform "win;dows" is not a path segment the engine)"},
        {{{"channel", "."}}, R"(channel "." is not a path segment the engine)"},
        {{{"channel", "be%74a"}}, R"(channel "be%74a" is not a path segment the engine)"},
        {{{"version", "1.0?"}}, R"(version "1.0?" is not a path segment the engine)"},
        {{{"file", "bad setup.sh"}}, R"(file name "bad setup.sh" is not a path segment)"},
        {{{"file", "../outside.sh"}}, R"(file "../outside.sh" lies outside the catalog folder)"},
        {{{"file", "link.sh"}}, R"(file "link.sh" lies outside the catalog folder)"},
        {{{"file", "absent.sh"}}, R"(file "absent.sh" does not exist)"},
        {{{"file", "folder"}}, R"(file "folder" is not a regular file)"},
        {{},
         R"(component 1 required member "kind" is missing or empty)",
         {},
         {{"components", R"([{"file":"core.zip","hash":"h"}])"}}},
        {{},
         R"(component 2 file "../outside.sh" lies outside the catalog folder)",
         {},
         {{"components", R"([{"file":"core.zip","kind":"k","hash":"h"},)"
                         R"({"file":"../outside.sh","kind":"k","hash":"h"}])"}}},
        {{},
         R"(two files of the release are named "bad.sh")",
         {},
         {{"components", R"([{"file":"sub/bad.sh","kind":"k","hash":"h"}])"}}},
        {{{"product_sku", "good"}, {"file", "good-1.0.sh"}},
         "duplicate of " + (catalog / "good-1.0.json").string() +
             ": same product, platform, channel and version"},
        {{{"product_sku", "good"}, {"version", "1.0.0"}, {"file", "good-1.0.sh"}},
         "duplicate of " + (catalog / "good-1.0.json").string()},
        {{{"product_id", "good"}}, R"("good" already names product "good" of type "soft")"},
        {{{"channel", "BETA"}}, R"(channel "BETA" differs only in case from channel "beta")"},
        {{{"product_sku", "good"}, {"channel", "nightly"}, {"file", "other/good-1.0.sh"}},
         R"(file "good-1.0.sh" differs from the one)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Members members = bad;
        for (const auto& [name, value] : c.changes) {
            if (value.empty()) {
                members.erase(name);
            } else {
                members[name] = value;
            }
        }
        const fs::path manifest = catalog / "zz-bad.json";
        writeFileBytes(manifest, c.raw.empty() ? manifestJson(members, c.rawMembers) : c.raw);

        const ProcessResult run = publish();

        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, goodOutput);
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("refused " + manifest.string() + ": ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_TRUE(fs::exists(out / "www/api/resources/soft/good/windows/latest"));
        EXPECT_FALSE(fs::exists(out / "www/files/bad"));
    }
}

TEST_F(PublishReleasesTest, NothingPublishableLeavesTheSiteFolderAsItWas) {
    const struct {
        const char* label;
        bool earlierSite;
        std::vector<std::pair<const char*, const char*>> catalogFiles;
        std::vector<const char*> refused;
    } cases[] = {
        {"only bad manifests over a site",
         true,
         {{"a.json", "{"}, {"b/c.json", R"({"product_sku":"x"})"}},
         {"a.json: unreadable JSON", "c.json: required member \"type\""}},
        {"only bad manifests, no site yet", false, {{"a.json", "{"}}, {"a.json: unreadable JSON"}},
        {"an empty catalog over a site", true, {}, {}},
        {"no manifest among the files", true, {{"readme.txt", "{}"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(catalog);
        fs::remove_all(out);
        if (c.earlierSite) {
            writeRelease("demo", "1.0");
            ASSERT_EQ(publish().exitCode, 0);
            fs::remove_all(catalog);
        }
        fs::create_directories(catalog);
        for (const auto& [name, text] : c.catalogFiles) {
            writeFile(name, text);
        }
        const std::optional<std::map<std::string, std::string>> before =
            c.earlierSite ? std::optional(treeOf(out)) : std::nullopt;

        const ProcessResult run = publish();

        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        for (const char* refusal : c.refused) {
            EXPECT_NE(run.errors.find(refusal), std::string::npos) << run.errors;
        }
        EXPECT_NE(run.errors.find("nothing to publish"), std::string::npos) << run.errors;
        if (before) {
            EXPECT_EQ(treeOf(out), *before);
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_EQ(entriesOf(dir.path()),
                  (c.earlierSite ? Words{"catalog", "site"} : Words{"catalog"}));
    }
}

TEST_F(PublishReleasesTest, FoldersThatAreNoSiteAreNeverReplaced) {
    writeRelease("demo", "1.0");
    writeFileBytes(dir / "notes.txt", "my notes");
    fs::create_directories(dir / "home");
    writeFileBytes(dir / "home" / "notes.txt", "my notes");
    const struct {
        fs::path out;
        const char* reason;
    } cases[] = {
        {dir / "home", "holds something other than an earlier site"},
        {dir / "notes.txt", "is not a folder"},
        {catalog, "must not lie inside one another"},
        {catalog / "site", "must not lie inside one another"},
        {dir.path(), "must not lie inside one another"},
    };
    const auto before = treeOf(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const ProcessResult run =
            runProcess(PUBLISH_RELEASES_EXECUTABLE,
                       {PUBLISH_RELEASES_EXECUTABLE, "--catalog", catalog.string(), "--out",
                        c.out.string(), "--base-url", kBaseUrl});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_EQ(treeOf(dir.path()), before);
    }
}

TEST_F(PublishReleasesTest, RepublishingReplacesTheWholeSite) {
    writeRelease("demo", "1.0");
    writeRelease("gone", "1.0", "beta");
    ASSERT_EQ(publish().exitCode, 0);
    writeFileBytes(out / "www" / "stray.txt", "left by hand");
    fs::remove(catalog / "gone-1.0-beta.json");
    writeRelease("demo", "1.1");

    const ProcessResult run = publish();

    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output,
              "published demo 1.1 (default channel) -> api/resources/soft/demo/windows/latest\n");
    Words files;
    for (const auto& [name, bytes] : treeOf(out)) {
        if (bytes != "<folder>") {
            files.push_back(name);
        }
    }
    EXPECT_EQ(files, (Words{"nginx-site.conf", "www/api/resources/soft/demo/windows/latest",
                            "www/files/demo/1.0/demo-1.0.sh", "www/files/demo/1.1/demo-1.1.sh"}));
    EXPECT_EQ(readFileBytes(out / "nginx-site.conf").find("beta"), std::string::npos);
    EXPECT_EQ(entriesOf(dir.path()), (Words{"catalog", "site"}));
}

TEST_F(PublishReleasesTest, BadCommandLinesGiveTheUsage) {
    writeRelease("demo", "1.0");
    const std::string c = catalog.string();
    const std::string o = out.string();
    const Words cases[] = {
        {},
        {"--catalog", c, "--out", o},
        {"--catalog", c, "--base-url", kBaseUrl},
        {"--out", o, "--base-url", kBaseUrl},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--listen"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--what", "x"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--tls-certificate", "cert.pem"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--tls-key", "key.pem"},
        {"--catalog", c, "--out", o, "--base-url", "ftp://127.0.0.1/"},
        {"--catalog", c, "--out", o, "--base-url", "127.0.0.1:8080"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl + "/?channel=beta"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--listen", "8080; include x"},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--signing-key", ""},
        {"--catalog", c, "--out", o, "--base-url", kBaseUrl, "--signing-key"},
    };
    for (const Words& extra : cases) {
        Words argv{PUBLISH_RELEASES_EXECUTABLE};
        argv.insert(argv.end(), extra.begin(), extra.end());
        SCOPED_TRACE(::testing::PrintToString(extra));
        const ProcessResult run = runProcess(PUBLISH_RELEASES_EXECUTABLE, argv);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errors.rfind("usage: publish-releases --catalog DIR", 0), 0u) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace Korvane::Test
