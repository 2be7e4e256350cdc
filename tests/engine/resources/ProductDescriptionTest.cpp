#include "updatemanager/src/resources/ProductDescription.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/engine/resources/DescriptionLog.h"

namespace Korvane::UpdateManager {
namespace {

using boost::property_tree::ptree;

const std::string kParseError =
    "Korvane::UpdateManager::ProductDescription::AddResourceServerInfoParse error: ";

ptree parse(const std::string& json) {
    std::istringstream in(json);
    ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// A complete element for product "1234". The `extra` members come first, and the first member
// of a name is the one read, so they replace the defaults.
std::string element(const std::string& extra = "") {
    return "{" + extra + (extra.empty() ? "" : ",") +
           R"("product_sku":"1234","name":"Server Name","permalink":"http://127.0.0.1/i.exe",)"
           R"("version":"2.4.1","resources_site_link":"http://127.0.0.1/site"})";
}

ProductDescription product(const std::string& localName = "",
                           const std::string& properties = "{}") {
    ProductDescription description;
    description.key = ProductKey("1234", "soft");
    description.name = localName;
    description.properties = parse(properties);
    return description;
}

class AddResourceServerInfoTest : public Korvane::Test::DescriptionLogTest {
protected:
    // Applies the element and answers the call's result and what it logged.
    std::pair<bool, std::string> apply(ProductDescription& description, const std::string& json) {
        const ptree tree = parse(json);
        bool accepted = false;
        const std::string output =
            capture([&] { accepted = description.AddResourceServerInfo(tree); });
        return {accepted, output};
    }
};

void expectUntouched(const ProductDescription& d) {
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.latestVersion, "");
    EXPECT_EQ(d.permalink, "");
    EXPECT_EQ(d.productPageUrl, "");
    EXPECT_EQ(d.skuMajor, std::make_pair(std::string(), 0));
}

TEST_F(AddResourceServerInfoTest, ReplyElements) {
    using Check = std::function<void(const ProductDescription&)>;
    struct Case {
        const char* label;
        std::string json;
        bool accepted;
        std::string error;  // expected error message; empty: nothing logged as error
        Check check;
        std::string localName = "";
        std::string properties = "{}";
    };
    const Case cases[] = {
        {"every member",
         R"({"product_sku":"SKU-X","product_id":"1234","name":"Server Name",
             "permalink":"http://127.0.0.1/p.exe","version":"12.3.4",
             "links":{"product_page":{"href":"http://127.0.0.1/page"},
                      "faq_page":{"href":"http://127.0.0.1/faq"},
                      "buy":{"href":"http://127.0.0.1/buy"},
                      "product_resources":{"href":"http://127.0.0.1/res"}},
             "resources_site_link":"http://127.0.0.1/site",
             "platform_min_version":"10.0","platform_max_version":"11.9",
             "platform_display_version":"Windows 10","size":"123456789012",
             "checksum":"d41d8cd98f00b204e9800998ecf8427e"})",
         true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.name, "Server Name");
             EXPECT_EQ(d.permalink, "http://127.0.0.1/p.exe");
             EXPECT_EQ(d.latestVersion, "12.3.4");
             EXPECT_EQ(d.productPageUrl, "http://127.0.0.1/page");
             EXPECT_EQ(d.faqUrl, "http://127.0.0.1/faq");
             EXPECT_EQ(d.buyUrl, "http://127.0.0.1/buy");
             EXPECT_EQ(d.productResourcesUrl, "http://127.0.0.1/res");
             EXPECT_EQ(d.releaseNotesUrl, "");
             EXPECT_EQ(d.platformMinVersion, "10.0");
             EXPECT_EQ(d.platformMaxVersion, "11.9");
             EXPECT_EQ(d.platformDisplayVersion, "Windows 10");
             EXPECT_FALSE(d.isSixtyFourBit);
             EXPECT_EQ(d.size, 123456789012u);
             EXPECT_EQ(d.checksum, "d41d8cd98f00b204e9800998ecf8427e");
             EXPECT_EQ(d.skuMajor, std::make_pair(std::string("SKU-X"), 12));
             EXPECT_TRUE(d.components.empty());
             EXPECT_TRUE(d.extraValues.empty());
         }},
        {"missing product_sku even when product_id matches",
         R"({"product_id":"1234","name":"N","permalink":"p","version":"1.0",
             "resources_site_link":"s"})",
         false, kParseError + "No such node (product_sku)", expectUntouched},
        {"both ids differ", element(R"("product_sku":"999","product_id":"888")"), false, "",
         expectUntouched},
        {"links fallback to resources_site_link", element(), true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.productPageUrl, "http://127.0.0.1/site");
             EXPECT_EQ(d.faqUrl, "");
             EXPECT_EQ(d.skuMajor, std::make_pair(std::string("1234"), 2));
         }},
        {"empty product page falls back too", element(R"("links":{"product_page":{"href":""}})"),
         true, "",
         [](const ProductDescription& d) { EXPECT_EQ(d.productPageUrl, "http://127.0.0.1/site"); }},
        {"neither product page nor resources_site_link",
         R"({"product_sku":"1234","name":"N","permalink":"p","version":"1.0",
             "links":{"faq_page":{"href":"f"}}})",
         false, kParseError + "No such node (resources_site_link)", expectUntouched},
        {"a product that has a name keeps it and needs none",
         R"({"product_sku":"1234","permalink":"p","version":"1.0","resources_site_link":"s"})",
         true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.name, "Local Name");
             EXPECT_EQ(d.permalink, "p");
         },
         "Local Name"},
        {"a product without a name needs one",
         R"({"product_sku":"1234","permalink":"p","version":"1.0","resources_site_link":"s"})",
         false, kParseError + "No such node (name)", expectUntouched},
        {"missing version", R"({"product_sku":"1234","name":"N","permalink":"p"})", false,
         kParseError + "No such node (version)", expectUntouched},
        {"size that is not a number", element(R"("size":"abc")"), true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.size, 0u);
             EXPECT_EQ(d.latestVersion, "2.4.1");
         }},
        {"digests and signatures, of the installer and of components",
         element(R"("sha256":"AB12","signature":"c2ln","components":[
             {"checksum":"c1","kind":"app","hash":"h1","size":"10","permalink":"http://x/1",
              "sha256":"cd34","signature":"s1"},
             {"checksum":"c2","kind":"app","hash":"h2","size":"20","permalink":"http://x/2",
              "sha256":{"not":"text"}},
             {"checksum":"c3","kind":"app","hash":"h3","size":"30","permalink":"http://x/3",
              "sha256":""}])"),
         true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.sha256, "AB12");  // as given: the download's check judges its form
             EXPECT_EQ(d.signature, "c2ln");
             ASSERT_EQ(d.components.size(), 3u);
             EXPECT_EQ(d.components[0].sha256, "cd34");
             EXPECT_EQ(d.components[0].signature, "s1");
             // Present but no usable text: kept as a value no file can match, never as absent.
             EXPECT_EQ(d.components[1].sha256, kUnreadableDigest);
             EXPECT_EQ(d.components[1].signature, "");
             EXPECT_EQ(d.components[2].sha256, kUnreadableDigest);
         }},
        {"no digest or signature", element(""), true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.sha256, "");
             EXPECT_EQ(d.signature, "");
         }},
        {"kvx and incomplete components dropped", element(R"("components":[
             {"checksum":"c1","kind":"app","hash":"h1","size":"10","permalink":"http://x/1"},
             {"checksum":"c2","kind":"kvx","hash":"h2","size":"20","permalink":"http://x/2"},
             {"checksum":"c3","kind":"app","hash":"","size":"30","permalink":"http://x/3"},
             {"checksum":"","kind":"app","hash":"h4","size":"40","permalink":"http://x/4"},
             {"checksum":"c5","kind":"","hash":"h5","size":"50","permalink":"http://x/5"},
             {"checksum":"c6","kind":"app","hash":"h6","size":"60","permalink":""},
             {"checksum":"c7","kind":"data","hash":"h7","size":"70","permalink":"http://x/7"}])"),
         true, "",
         [](const ProductDescription& d) {
             ASSERT_EQ(d.components.size(), 2u);
             const ProductComponent& first = d.components[0];
             EXPECT_EQ(first.permalink, "http://x/1");
             EXPECT_EQ(first.checksum, "c1");
             EXPECT_EQ(first.hash, "h1");
             EXPECT_EQ(first.kind, "app");
             EXPECT_EQ(first.size, 10u);
             EXPECT_EQ(d.components[1].permalink, "http://x/7");
             EXPECT_EQ(d.components[1].size, 70u);
         }},
        {"a component size that is not a number fails the element",
         element(R"("size":"77","checksum":"top","components":[
             {"checksum":"c1","kind":"app","hash":"h1","size":"10","permalink":"http://x/1"},
             {"checksum":"c2","kind":"app","hash":"h2","size":"abc","permalink":"http://x/2"},
             {"checksum":"c3","kind":"app","hash":"h3","size":"30","permalink":"http://x/3"}])"),
         false, kParseError + "conversion of data to type \"std::uint64_t\" failed",
         [](const ProductDescription& d) {
             // Everything before the components was already written.
             EXPECT_EQ(d.latestVersion, "2.4.1");
             EXPECT_EQ(d.size, 77u);
             EXPECT_EQ(d.checksum, "top");
             EXPECT_EQ(d.skuMajor, std::make_pair(std::string("1234"), 2));
             ASSERT_EQ(d.components.size(), 1u);
             EXPECT_EQ(d.components[0].permalink, "http://x/1");
         }},
        {"a component without hash fails the element",
         element(R"("components":[{"checksum":"c","kind":"app","size":"1","permalink":"u"}])"),
         false, kParseError + "No such node (hash)",
         [](const ProductDescription& d) { EXPECT_TRUE(d.components.empty()); }},
        {"64bit_only appends the suffix", element(R"("platform_display_version":"10.13")"), true,
         "",
         [](const ProductDescription& d) {
             EXPECT_TRUE(d.isSixtyFourBit);
             EXPECT_EQ(d.platformDisplayVersion, "10.13 64 bit");
         },
         "", R"({"64bit_only":"true"})"},
        {"64bit_only leaves a display version with 64 alone",
         element(R"("platform_display_version":"Win64 10")"), true, "",
         [](const ProductDescription& d) {
             EXPECT_TRUE(d.isSixtyFourBit);
             EXPECT_EQ(d.platformDisplayVersion, "Win64 10");
         },
         "", R"({"64bit_only":"1"})"},
        {"64bit_only that is no boolean", element(R"("platform_display_version":"10")"), true, "",
         [](const ProductDescription& d) {
             EXPECT_FALSE(d.isSixtyFourBit);
             EXPECT_EQ(d.platformDisplayVersion, "10");
         },
         "", R"({"64bit_only":"yes"})"},
        {"first_64bit_only reached by the version", element(), true, "",
         [](const ProductDescription& d) {
             EXPECT_TRUE(d.isSixtyFourBit);
             EXPECT_EQ(d.platformDisplayVersion, " 64 bit");
         },
         "", R"({"first_64bit_only":"2.4.1.0"})"},
        {"first_64bit_only above the version", element(), true, "",
         [](const ProductDescription& d) {
             EXPECT_FALSE(d.isSixtyFourBit);
             EXPECT_EQ(d.platformDisplayVersion, "");
         },
         "", R"({"first_64bit_only":"2.5"})"},
        {"skuMajor of a version without digits", element(R"("version":"beta.2")"), true, "",
         [](const ProductDescription& d) {
             EXPECT_EQ(d.skuMajor, std::make_pair(std::string("1234"), 0));
             EXPECT_EQ(d.latestVersion, "beta.2");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProductDescription description = product(c.localName, c.properties);
        const auto [accepted, output] = apply(description, c.json);
        EXPECT_EQ(accepted, c.accepted);
        if (c.error.empty()) {
            EXPECT_EQ(output.find("| error "), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find(errorLine(c.error)), std::string::npos) << output;
        }
        c.check(description);
    }
}

TEST_F(AddResourceServerInfoTest, SizeIsAPlainDecimalNumber) {
    struct Case {
        const char* member;
        bool readable;
        std::uint64_t value;
    };
    const Case cases[] = {
        {R"("size":"1048576")", true, 1048576u},
        {R"("size":1048576)", true, 1048576u},
        {R"("size":"0")", true, 0u},
        {R"("size":"0007")", true, 7u},
        {R"("size":"18446744073709551615")", true, 18446744073709551615u},
        {R"("size":"18446744073709551616")", false, 0u},
        {R"("size":"-1")", false, 0u},
        {R"("size":"+5")", false, 0u},
        {R"("size":" 5")", false, 0u},
        {R"("size":"5 ")", false, 0u},
        {R"("size":"")", false, 0u},
        {R"("size":{"bytes":"5"})", false, 0u},
        {R"("other":"1")", false, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        ProductDescription description = product();
        description.size = 99;
        EXPECT_TRUE(apply(description, element(c.member)).first);
        EXPECT_EQ(description.size, c.value);

        // The same member in a component either reads or fails the whole element.
        const std::string component =
            std::string(R"("components":[{"checksum":"c","kind":"k","hash":"h",)") + c.member +
            R"(,"permalink":"u"}])";
        ProductDescription withComponent = product();
        EXPECT_EQ(apply(withComponent, element(component)).first, c.readable);
        if (c.readable) {
            ASSERT_EQ(withComponent.components.size(), 1u);
            EXPECT_EQ(withComponent.components[0].size, c.value);
        }
    }
}

TEST_F(AddResourceServerInfoTest, SkuMajorIsTheLeadingIntegerOfTheVersion) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"2.4.1", 2},
        {"17", 17},
        {"  -7.1", -7},
        {R"(\t+12beta.3)", 12},  // a JSON escape: the version starts with a tab
        {"0012.0", 12},
        {"2147483647.0", 2147483647},
        {"-2147483648.0", -2147483647 - 1},
        {"2147483648.0", 0},
        {"-2147483649.0", 0},
        {"99999999999999999999999.1", 0},
        {"beta.2", 0},
        {"- 5.0", 0},
        {"+-5.0", 0},
        {".5", 0},
        {"", 0},
    };
    for (const auto& [version, expected] : cases) {
        ProductDescription description = product();
        const std::string member = std::string(R"("version":")") + version + "\"";
        EXPECT_TRUE(apply(description, element(member)).first) << version;
        EXPECT_EQ(description.skuMajor, std::make_pair(std::string("1234"), expected)) << version;
    }
}

TEST_F(AddResourceServerInfoTest, ALaterDescriptionReplacesTheServerFields) {
    ProductDescription description = product();
    ASSERT_TRUE(
        apply(description,
              element(R"("name":"First","size":"10","checksum":"c","links":{"buy":{"href":"b"}},
                        "components":[{"checksum":"c","kind":"k","hash":"h","size":"1","permalink":"u"}])"))
            .first);
    ASSERT_EQ(description.components.size(), 1u);

    ASSERT_TRUE(apply(description, element(R"("name":"Second","version":"3.0")")).first);
    EXPECT_EQ(description.name, "First");
    EXPECT_EQ(description.latestVersion, "3.0");
    EXPECT_EQ(description.size, 0u);
    EXPECT_EQ(description.checksum, "");
    EXPECT_EQ(description.buyUrl, "");
    EXPECT_TRUE(description.components.empty());
    EXPECT_EQ(description.skuMajor.second, 3);
}

// In this system no resources folder is ever set: release notes write nothing anywhere.
TEST_F(AddResourceServerInfoTest, NoResourcesFolderWritesNoPage) {
    Korvane::Test::TempDir workDir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workDir.path());
    ProductDescription description = product();
    const auto [accepted, output] =
        apply(description, element(R"("release_notes_html":"<p>notes</p>")"));
    std::filesystem::current_path(previous);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(description.releaseNotesUrl, "");
    EXPECT_NE(output.find(errorLine("Resources Folder not yet defined")), std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::is_empty(workDir.path()));
}

}  // namespace
}  // namespace Korvane::UpdateManager
