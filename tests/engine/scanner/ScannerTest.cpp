/*
 * Exercises the Scanner, which loads a JSON definition file of products, macros and rules and then
 * scans for installed versions. Each test uses a fixture whose IsolatedFolders points the machine
 * folders, HOME and the config folder at a temporary directory, so placeholders such as <data> and
 * <user> expand inside it. load writes the text to scanner.json and calls Scanner::Load. Tests
 * then inspect products, finderSets, macros and loaded, or call Scan with a ProductKey and check
 * the returned ProductInfo and the captured log. One scanner_ is reloaded many times, so several
 * tests also pin down what a later Load keeps or replaces.
 */
#include "updatemanager/src/scanner/Scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/CException.h"
#include "tests/engine/scanner/ScannerTestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/JsonDocuments.h"
#include "tests/support/PeImageBuilder.h"
#include "updatemanager/src/JsonReader.h"

namespace Korvane::UpdateManager {
namespace {

using Test::CapturedLog;
using Test::deepJson;
using Test::jsonOfSize;
using Test::Nesting;
using Test::ScannerTests::IsolatedFolders;
using Test::ScannerTests::occurrences;
using Test::ScannerTests::writeFile;

// Shared identity message: an entry needs exactly one of product_id and sku. Tests prefix it with
// the product name when one entry fails, and with the 'scanner' node error when the whole document
// fails.
const char* const kProductIdentityError = "product requires product_id (int) OR sku (string).";

void writeExecutable(const std::filesystem::path& file, std::array<std::uint16_t, 4> version) {
    std::filesystem::create_directories(file.parent_path());
    Test::PeImageOptions options;
    options.fileVersion = version;
    Test::writePeImage(file, options);
}

class ScannerTest : public testing::Test {
protected:
    // Every call rewrites the same scanner.json and returns Load's result unchanged. Exceptions
    // from Load reach the test, which the unknown-macro and UTF-8 tests rely on.
    bool load(const std::string& json) {
        writeFile(file_, json);
        return scanner_.Load(file_);
    }
    // Expected expansion of <data>, the isolated root plus "/var/lib". For example, data("/m1")
    // equals what "<data>/m1" expands to in the tables.
    std::string data(const std::string& rest) const { return folders_.root() + "/var/lib" + rest; }
    // Expected expansion of <pf64> under the isolated root; used for the executables and scripts
    // that <pf64> rules point at.
    std::string pf64(const std::string& rest) const { return folders_.root() + "/opt" + rest; }
    // Expected expansion of <user>, which is the isolated HOME folder.
    std::string user(const std::string& rest) const { return folders_.home() + rest; }

    // Declared before file_ because file_'s initializer reads folders_.dir(), and members are
    // built in declaration order.
    IsolatedFolders folders_;
    std::filesystem::path file_ = folders_.dir() / "scanner.json";
    // Declared last, so it is built after folders_ has set the environment variables and destroyed
    // before folders_ restores them.
    Scanner scanner_;
};

// Prefix of a document: three macros and the opened scanner array, to which each case appends one
// entry and "]}". withSku supplies sku, type, both booleans, an uninstaller and two rules. withId
// supplies only product_id 7. props supplies properties that its prefs_path placeholders refer to.
const char* const kMacros = R"({"macros": {
    "withSku": {"sku": "MS", "name": "Macro Name", "type": "plugin", "get_resources": false,
                "macARM_patch_needed": true, "uninstaller": "<data>/m1",
                "rules": [{"file": "/m.exe"}, {"json": "/m.json"}]},
    "withId": {"product_id": 7, "name": "Id Macro"},
    "props": {"name": "P", "properties": {"edition": "std", "tier": "1"},
              "prefs_path": "<data>/<edition>-<tier>"}
  },
  "scanner": [)";

// Expected fields of the single product a case yields. The defaults match an entry holding only
// name "A" and an identity: type soft, getResources true, no uninstallers and zero finders.
// uninstallers and prefsPath may start with @data or @user, which the test resolves to the
// isolated folders.
struct Expect {
    std::string id;
    std::string name = "A";
    std::string type = "soft";
    bool getResources = true;
    bool macArm = false;
    std::vector<std::string> uninstallers = {};
    std::string prefsPath = {};
    std::string minVersion = {};
    std::size_t finders = 0;
};

// Each entry is loaded after kMacros and is either rejected, leaving no products and no finder
// sets, or yields exactly one product whose fields are all checked.
TEST_F(ScannerTest, ProductEntryTable) {
    const std::string rejectedIdentity =
        std::string("Bad scanner definition for product 'A': ") + kProductIdentityError;
    // Logged for a regkey rule with one string or with four strings; only two or three strings add
    // a finder. Even when a rule is refused this way, the product is still kept.
    const std::string missingRegkeyString =
        "Missing a string in RegkeyVersionFinder definition in json 'regkey'";
    // Besides identity, the cases cover several rules. Uninstallers split on ";" and drop empty
    // pieces. An object value uses its windows member, not its linux member. An empty string
    // clears a macro's uninstaller. Unknown placeholders such as <nope> and a stray "<" stay as
    // written. <product_id> expands to the key id, so it gives "S" for a sku entry. An empty rules
    // array clears the macro's two rules, while rules_windows adds to them, giving 3.
    struct Case {
        std::string entry;
        std::optional<Expect> expect;  // nullopt: the entry is rejected
        std::string logged = {};
    };
    // The identity cases show that a string product_id is trimmed and loses a leading "+", and
    // that -2147483648 is accepted. Values 1.5, 2147483648 and "12x" are not usable ids, so the
    // sku or the macro's id 7 is used instead, and without either the entry is rejected. A macro's
    // sku counts too, so product_id 1 with withSku is rejected. For booleans, "yes" leaves the
    // default or the macro's value, "0 " reads as false and "true" as true.
    const Case cases[] = {
        // Identity
        {R"({"name": "A", "sku": "S", "product_id": 1})", std::nullopt, rejectedIdentity},
        {R"({"name": "A"})", std::nullopt, rejectedIdentity},
        {R"({"name": "A", "product_id": 1, "macro": "withSku"})", std::nullopt, rejectedIdentity},
        {R"({"name": "A", "product_id": 12})", Expect{"12"}},
        {R"({"name": "A", "product_id": "12"})", Expect{"12"}},
        {R"({"name": "A", "product_id": " 12 "})", Expect{"12"}},
        {R"({"name": "A", "product_id": -5})", Expect{"-5"}},
        {R"({"name": "A", "product_id": "+3"})", Expect{"3"}},
        {R"({"name": "A", "product_id": -2147483648})", Expect{"-2147483648"}},
        {R"({"name": "A", "product_id": 1.5, "sku": "S"})", Expect{"S"}},
        {R"({"name": "A", "product_id": 1.5, "macro": "withId"})", Expect{"7"}},
        {R"({"name": "A", "product_id": 1.5})", std::nullopt, rejectedIdentity},
        {R"({"name": "A", "product_id": 2147483648, "sku": "S"})", Expect{"S"}},
        {R"({"name": "A", "product_id": "12x", "sku": "S"})", Expect{"S"}},
        {R"({"name": "A", "sku": "S", "type": ""})", Expect{"S", "A", ""}},
        {R"("just a text")", std::nullopt,
         std::string("Bad scanner definition for product '': ") + kProductIdentityError},
        // Name, booleans, values from the macro
        {R"({"sku": "S"})", std::nullopt,
         "Bad scanner definition for product '': No such node (name)"},
        {R"({"macro": "withSku", "get_resources": "yes"})",
         Expect{"MS", "Macro Name", "plugin", false, true, {"@data/m1"}, "", "", 2}},
        {R"({"name": "A", "sku": "S", "get_resources": "yes"})", Expect{"S"}},
        {R"({"name": "A", "sku": "S", "get_resources": "0 ", "macARM_patch_needed": "true"})",
         Expect{"S", "A", "soft", false, true}},
        {R"({"macro": "withSku", "name": "A", "get_resources": true, "macARM_patch_needed": 0})",
         Expect{"MS", "A", "plugin", true, false, {"@data/m1"}, "", "", 2}},
        // Expanded texts
        {R"({"name": "A", "sku": "S", "uninstaller": "<data>/u1;;<data>/u2;"})",
         Expect{"S", "A", "soft", true, false, {"@data/u1", "@data/u2"}}},
        {R"({"name": "A", "sku": "S", "uninstaller": {"linux": "/x"}})", Expect{"S"}},
        {R"({"name": "A", "sku": "S", "uninstaller": {"windows": "/w1;/w2", "linux": "/x"}})",
         Expect{"S", "A", "soft", true, false, {"/w1", "/w2"}}},
        {R"({"name": "A", "sku": "S", "uninstaller": {"windows": ""}})", Expect{"S"}},
        {R"({"macro": "withSku", "name": "A", "uninstaller": ""})",
         Expect{"MS", "A", "plugin", false, true, {}, "", "", 2}},
        {R"({"name": "A", "sku": "S", "uninstaller_min_version": {"windows": "2.0"}})",
         Expect{"S", "A", "soft", true, false, {}, "", "2.0"}},
        {R"({"name": "A", "sku": "S", "prefs_path": {"windows": "<user>/prefs"}})",
         Expect{"S", "A", "soft", true, false, {}, "@user/prefs"}},
        {R"({"macro": "props", "sku": "S"})",
         Expect{"S", "P", "soft", true, false, {}, "@data/std-1"}},
        {R"({"macro": "props", "sku": "S", "type": "tp", "name": "Nm", "properties": {"edition": "pro"},
             "prefs_path": "<data>/<name>-<sku>-<product_id>-<type>-<edition>-<tier>-<nope>-a<b"})",
         Expect{"S", "Nm", "tp", true, false, {}, "@data/Nm-S-S-tp-pro-1-<nope>-a<b"}},
        // A property that holds a path macro is inserted after the macros were expanded.
        {R"({"name": "A", "sku": "S", "properties": {"p": "<data>/x"}, "prefs_path": "<p>"})",
         Expect{"S", "A", "soft", true, false, {}, "<data>/x"}},
        // Rules
        {R"({"name": "A", "sku": "S", "rules": [{"file": "/x", "json": "/y"}]})",
         Expect{"S", "A", "soft", true, false, {}, "", "", 1}},
        {R"({"name": "A", "sku": "S", "rules": [{}, "text", []]})", Expect{"S"}},
        {R"({"name": "A", "sku": "S", "rules": [{"regkey": ["HKEY_LOCAL_MACHINE\\X\\V"]}]})",
         Expect{"S"}, missingRegkeyString},
        {R"({"name": "A", "sku": "S", "rules": [{"regkey": ["a", "b", "c", "d"]}]})", Expect{"S"},
         missingRegkeyString},
        {R"({"name": "A", "sku": "S", "rules": [{"regkey": ["a", "b"]}, {"regkey": ["a", "b", "c"]}]})",
         Expect{"S", "A", "soft", true, false, {}, "", "", 2}},
        {R"({"name": "A", "sku": "S", "rules": [{"exe": "/x"}]})", Expect{"S"},
         "Could not add Unknown Rule 'exe'"},
        {R"({"macro": "withSku", "rules_windows": [{"file": "/w"}]})",
         Expect{"MS", "Macro Name", "plugin", false, true, {"@data/m1"}, "", "", 3},
         "3 scan rules to find (MS,plugin)"},
        {R"({"macro": "withSku", "rules": []})",
         Expect{"MS", "Macro Name", "plugin", false, true, {"@data/m1"}, "", "", 0}},
    };
    // Maps an expected text starting with @data or @user onto the isolated folders, so "@data/u1"
    // becomes data("/u1"). Any other text, including the empty string, is returned unchanged.
    const auto resolve = [this](std::string text) {
        if (text.rfind("@data", 0) == 0) {
            return data(text.substr(5));
        }
        if (text.rfind("@user", 0) == 0) {
            return user(text.substr(5));
        }
        return text;
    };
    // The same scanner_ is reloaded for every case. The single-product checks therefore also show
    // that a successful Load drops the previous case's products, and the ASSERT shows that Load
    // returns true even when the entry is rejected.
    for (const auto& c : cases) {
        CapturedLog log;
        ASSERT_TRUE(load(kMacros + c.entry + "]}")) << c.entry;
        const std::string text = log.text();
        // An empty logged string always matches, because find("") returns 0.
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.entry << "\n" << text;
        if (!c.expect) {
            EXPECT_TRUE(scanner_.products.empty()) << c.entry;
            EXPECT_TRUE(scanner_.finderSets.empty()) << c.entry;
            continue;
        }
        ASSERT_EQ(scanner_.products.size(), 1u) << c.entry << "\n" << text;
        const ProductInfo& info = scanner_.products.front();
        const Expect& e = *c.expect;
        EXPECT_EQ(info.key, ProductKey(e.id, e.type)) << c.entry;
        EXPECT_EQ(info.name, e.name) << c.entry;
        // Load leaves each product at "not_installed"; only Scan fills in a version.
        EXPECT_EQ(info.version, "not_installed") << c.entry;
        EXPECT_EQ(info.getResources, e.getResources) << c.entry;
        EXPECT_EQ(info.macArmPatchNeeded, e.macArm) << c.entry;
        std::vector<std::string> uninstallers;
        for (const auto& u : e.uninstallers) {
            uninstallers.push_back(resolve(u));
        }
        EXPECT_EQ(info.uninstallers, uninstallers) << c.entry;
        EXPECT_EQ(info.prefsPath, resolve(e.prefsPath)) << c.entry;
        EXPECT_EQ(info.uninstallerMinVersion, e.minVersion) << c.entry;
        // Even an entry with zero rules gets exactly one finder set under its key.
        ASSERT_EQ(scanner_.finderSets.count(info.key), 1u) << c.entry;
        EXPECT_EQ(scanner_.finderSets.at(info.key).Size(), e.finders) << c.entry;
    }
}

// Entry properties are merged over the macro's. Names the macro already has keep their position
// and take the entry's value. New names follow in entry order. A nested object stays a tree, and a
// dotted name stays one member rather than a path.
TEST_F(ScannerTest, PropertiesAreMergedOverTheMacros) {
    ASSERT_TRUE(
        load(std::string(kMacros) +
             R"({"macro": "props", "sku": "S", "properties": {"tier": "2", "extra": {"a": "b"},
                         "a.b": "dotted"}}]})"));
    ASSERT_EQ(scanner_.products.size(), 1u);
    const JsonTree& properties = scanner_.products.front().properties;
    std::vector<std::string> names;
    for (const auto& [name, value] : properties) {
        names.push_back(name);
    }
    // edition and tier come from the macro, so they come first, with tier overridden to "2"; extra
    // and a.b follow.
    EXPECT_EQ(names, (std::vector<std::string>{"edition", "tier", "extra", "a.b"}));
    EXPECT_EQ(findMember(properties, "tier")->data(), "2");
    EXPECT_EQ(findMember(properties, "a.b")->data(), "dotted");
    EXPECT_EQ(findMember(*findMember(properties, "extra"), "a")->data(), "b");
}

// Rule paths get entry placeholders first and path macros second, so <base>, whose value is
// "<data>", still ends up in the data folder. This differs from prefs_path, where a property
// holding "<data>/x" stays literal.
TEST_F(ScannerTest, RulePathsGetPlaceholdersFirstAndPathMacrosSecond) {
    writeExecutable(data("/Vendor/Tool/soft/tool.exe"), {1, 2, 3, 4});
    ASSERT_TRUE(
        load(R"({"scanner": [{"sku": "Tool", "name": "Tool", "properties": {"base": "<data>"},
        "rules": [{"json": "<base>/Vendor/<name>/<type>/version.json", "file": "ignored"},
                  {"file": "<base>/Vendor/<sku>/<type>/tool.exe"}]}]})"));
    const ProductInfo found = scanner_.Scan({"Tool", "soft"});
    EXPECT_EQ(found.version, "1.2.3.4");
    writeFile(data("/Vendor/Tool/soft/version.json"), R"({"version": "9.0"})");
    EXPECT_EQ(scanner_.Scan({"Tool", "soft"}).version, "9.0");
}

// A missing file logs, returns false and keeps the earlier products. A parse failure returns false
// and empties products and finderSets. loaded stays false after each kind of failure.
TEST_F(ScannerTest, LoadFailureTable) {
    ASSERT_TRUE(load(R"({"scanner": [{"sku": "S", "name": "Kept"}]})"));
    const std::string missing = (folders_.dir() / "none.json").string();
    {
        CapturedLog log;
        EXPECT_FALSE(scanner_.Load(missing));
        EXPECT_NE(log.text().find("Could not find scanner definition file: " + missing),
                  std::string::npos);
        EXPECT_EQ(scanner_.products.size(), 1u) << "content stays";
        EXPECT_FALSE(scanner_.loaded);
    }
    {
        // The existence check fails (name too long): no message, content unchanged.
        CapturedLog log;
        EXPECT_FALSE(scanner_.Load(folders_.dir() / std::string(300, 'x')));
        EXPECT_EQ(log.text().find("update_manager"), std::string::npos);
        EXPECT_EQ(scanner_.products.size(), 1u);
    }
    {
        CapturedLog log;
        // For a truncated document, the parse error names the file and then the file again with
        // the line number "(1)".
        EXPECT_FALSE(load(R"({"scanner": [)"));
        EXPECT_NE(log.text().find(" Caught exception while parsing json file " + file_.string() +
                                  ": " + file_.string() + "(1): "),
                  std::string::npos);
        EXPECT_TRUE(scanner_.products.empty()) << "the scanner is emptied";
        EXPECT_TRUE(scanner_.finderSets.empty());
    }
    {
        CapturedLog log;
        // An empty path reaches the reader, which reports "<unspecified file>" and "cannot open
        // file".
        EXPECT_FALSE(scanner_.Load(""));
        EXPECT_NE(log.text().find(" Caught exception while parsing json file : <unspecified "
                                  "file>: cannot open file"),
                  std::string::npos);
    }
    {
        // A folder opens as a stream; only its reads fail.
        const std::string folder = folders_.dir().path().string();
        CapturedLog log;
        EXPECT_FALSE(scanner_.Load(folder));
        EXPECT_NE(log.text().find(" Caught exception while parsing json file " + folder + ": " +
                                  folder + ": read error"),
                  std::string::npos)
            << log.text();
    }
    EXPECT_FALSE(scanner_.loaded);
}

TEST_F(ScannerTest, DepthAndSizeLimitsTakeTheLoadFailurePath) {
    struct Case {
        const char* name;
        std::string document;
        const char* refusal;  // what follows the file name in the error, or nullptr: loads
    };
    // The member each generated document wraps in nesting or padding, so a document that loads
    // yields exactly one product.
    const char* const products = R"("scanner": [{"sku": "S", "name": "N"}])";
    const Case cases[] = {
        {"511 arrays", deepJson(products, 511, Nesting::Arrays), nullptr},
        {"512 arrays", deepJson(products, 512, Nesting::Arrays), nullptr},
        {"513 arrays", deepJson(products, 513, Nesting::Arrays), "(1): nesting too deep"},
        {"511 objects", deepJson(products, 511, Nesting::Objects), nullptr},
        {"512 objects", deepJson(products, 512, Nesting::Objects), nullptr},
        {"513 objects", deepJson(products, 513, Nesting::Objects), "(1): nesting too deep"},
        {"exactly the size limit", jsonOfSize(products, JsonReader::kMaxSize), nullptr},
        {"one byte over the size limit", jsonOfSize(products, JsonReader::kMaxSize + 1),
         ": document too large"},
    };
    for (const Case& c : cases) {
        CapturedLog log;
        const bool loaded = load(c.document);
        const std::string text = log.text();
        EXPECT_EQ(loaded, c.refusal == nullptr) << c.name;
        EXPECT_EQ(scanner_.products.size(), c.refusal ? 0u : 1u) << c.name;
        if (c.refusal) {
            EXPECT_NE(text.find(" Caught exception while parsing json file " + file_.string() +
                                ": " + file_.string() + c.refusal),
                      std::string::npos)
                << c.name << "\n"
                << text;
        }
    }
}

// Load returns true and sets loaded even when the scanner node is missing or the self node is
// invalid. Those cases log the 'scanner' node error with the underlying message and load no
// products. scanner may be an array or an object whose member values are entries.
TEST_F(ScannerTest, DocumentLevelTable) {
    struct Case {
        std::string document;
        std::size_t products;
        std::string logged;
    };
    const std::string scannerNodeError = "'scanner' node not found in scanner definition file: ";
    // An invalid self entry, either name only or both sku and product_id, discards every product,
    // whether self comes before or after scanner.
    const Case cases[] = {
        {R"({"scanner": []})", 0, ""},
        {R"({"scanner": {}})", 0, ""},
        {R"({"scanner": {"x": {"sku": "A", "name": "A"}, "y": {"sku": "B", "name": "B"}}})", 2, ""},
        {R"({"version": "1"})", 0, scannerNodeError + "No such node (scanner)"},
        {R"([])", 0, scannerNodeError + "No such node (scanner)"},
        {R"({"self": {"name": "me"}, "scanner": [{"sku": "A", "name": "A"}]})", 0,
         scannerNodeError + kProductIdentityError},
        {R"({"scanner": [{"sku": "A", "name": "A"}], "self": {"sku": "x", "product_id": 1}})", 0,
         scannerNodeError + kProductIdentityError},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        EXPECT_TRUE(load(c.document)) << c.document;
        EXPECT_TRUE(scanner_.loaded);
        EXPECT_EQ(scanner_.products.size(), c.products) << c.document;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.document;
    }
}

// A load stores version, self and macros. The product_id in self is trimmed to "9". For a repeated
// macro name only the last definition is kept, so one macro exists and the product is named
// "second".
TEST_F(ScannerTest, FileVersionSelfAndMacrosAreKeptAndReplacedByTheNextLoad) {
    ASSERT_TRUE(load(R"({"version": "3", "self": {"product_id": " 9 ", "type": "app"},
        "macros": {"m": {"name": "first"}, "m": {"name": "second"}},
        "scanner": [{"macro": "m", "sku": "S"}]})"));
    EXPECT_EQ(scanner_.fileVersion, "3");
    EXPECT_EQ(scanner_.selfKey, ProductKey("9", "app"));
    EXPECT_EQ(scanner_.macros.size(), 1u);
    ASSERT_EQ(scanner_.products.size(), 1u);
    EXPECT_EQ(scanner_.products.front().name, "second");

    // A later load without those members resets them to empty, and products and finderSets hold
    // only the new entries.
    ASSERT_TRUE(load(R"({"scanner": [{"sku": "T", "name": "T"}]})"));
    EXPECT_EQ(scanner_.fileVersion, "");
    EXPECT_EQ(scanner_.selfKey, ProductKey("", ""));
    EXPECT_TRUE(scanner_.macros.empty());
    ASSERT_EQ(scanner_.products.size(), 1u);
    EXPECT_EQ(scanner_.products.front().key.id, "T");
    EXPECT_EQ(scanner_.finderSets.size(), 1u);
}

// An unknown macro logs an error and throws a CException out of Load. The products read before the
// failing entry stay, while D after it is never read, and loaded stays false. Scan still works on
// the kept products.
TEST_F(ScannerTest, UnknownMacroLeavesLoadWithTheProductsReadSoFar) {
    CapturedLog log;
    try {
        load(R"({"scanner": [{"sku": "B", "name": "B"}, {"sku": "A", "name": "A"},
                              {"sku": "C", "name": "C", "macro": "nope"}, {"sku": "D", "name": "D"}]})");
        FAIL() << "Load returned";
    } catch (const CException& error) {
        // Only the message start up to the "(" is pinned; what follows is not checked.
        EXPECT_EQ(
            std::string(error.what()).rfind("Scanner definition file: Unknown macro nope(", 0), 0u)
            << error.what();
    }
    EXPECT_NE(log.text().find("| error  | Scanner definition file: Unknown macro nope\n"),
              std::string::npos);
    // The kept products are listed as A, then B, although the entries came as B, then A.
    ASSERT_EQ(scanner_.products.size(), 2u);
    EXPECT_EQ(scanner_.products[0].key.id, "A");
    EXPECT_EQ(scanner_.products[1].key.id, "B");
    EXPECT_EQ(scanner_.Scan({"B", "soft"}).name, "B");
    EXPECT_FALSE(scanner_.loaded);
}

// The JSON reader itself rejects broken sequences; overlong forms, surrogates and code points
// above U+10FFFF get through it.
TEST_F(ScannerTest, RegkeyTextThatIsNotUtf8LeavesLoad) {
    // Each sequence is placed inside the registry key path of a regkey rule; Load must throw
    // std::range_error rather than return.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        const std::string document = std::string(R"({"scanner": [{"sku": "S", "name": "S",
            "rules": [{"regkey": ["HKEY_LOCAL_MACHINE\\)") +
                                     bad + R"(\\V", "x.exe"]}]}]})";
        EXPECT_THROW(load(document), std::range_error) << document;
    }
    // A three-string regkey rule with valid non-ASCII UTF-8 in its path and an empty third string
    // loads normally.
    EXPECT_TRUE(load(R"({"scanner": [{"sku": "S", "name": "S",
        "rules": [{"regkey": ["HKEY_LOCAL_MACHINE\\Vendør\\V", "x.exe", ""]}]}]})"));
}

// Repeated keys do not remove entries: all four stay in products.
TEST_F(ScannerTest, DuplicateKeysStayAndTheirRulesRunInEntryOrder) {
    writeFile(data("/first.json"), R"({"version": "1.0"})");
    writeExecutable(data("/second.exe"), {2, 0, 0, 0});
    CapturedLog log;
    ASSERT_TRUE(load(R"({"scanner": [
        {"sku": "T", "name": "T1"}, {"sku": "S", "name": "S1", "rules": [{"json": "<data>/first.json"}]},
        {"sku": "T", "name": "T2"}, {"sku": "S", "name": "S2", "rules": [{"file": "<data>/second.exe"}]}]})"));
    const std::string text = log.text();
    EXPECT_EQ(scanner_.products.size(), 4u);
    // Only one duplicate warning is logged, and it names S, although T also repeats.
    EXPECT_EQ(occurrences(text, "Duplicate product in scanner file! "), 1u) << text;
    EXPECT_NE(text.find("Duplicate product in scanner file! sku: S type: soft"), std::string::npos);
    // The rules of both S entries join one finder set in entry order. The first entry's json
    // therefore answers "1.0" before the second entry's executable could answer "2.0". Which
    // entry's name Scan reports is not fixed.
    EXPECT_EQ(scanner_.finderSets.at({"S", "soft"}).Size(), 2u);
    const ProductInfo found = scanner_.Scan({"S", "soft"});
    EXPECT_EQ(found.version, "1.0");
    EXPECT_TRUE(found.name == "S1" || found.name == "S2");
}

// An unknown key returns a default ProductInfo carrying that key: empty name, "not_installed",
// getResources true and no uninstallers. A missing target file gives "not_installed". A json
// without a version gives "unknown".
TEST_F(ScannerTest, ScanResults) {
    writeFile(data("/noversion.json"), R"({"name": "x"})");
    writeFile(data("/u/uninstall"), "#!/bin/sh\n");
    ASSERT_TRUE(load(R"({"scanner": [
        {"sku": "None", "name": "None", "rules": [{"file": "<data>/missing.exe"}]},
        {"sku": "Unknown", "name": "Unknown", "rules": [{"json": "<data>/noversion.json"}]},
        {"sku": "Min", "name": "Min", "rules": [{"json": "<data>/min.json"}],
         "uninstaller": "<data>/u/gone;<data>/u/uninstall", "uninstaller_min_version": "2.0"}]})"));

    CapturedLog log;
    const ProductInfo absent = scanner_.Scan({"Absent", "soft"});
    EXPECT_EQ(absent.key, ProductKey("Absent", "soft"));
    EXPECT_EQ(absent.name, "");
    EXPECT_EQ(absent.version, "not_installed");
    EXPECT_TRUE(absent.getResources);
    EXPECT_TRUE(absent.uninstallers.empty());
    // A known sku with a different type counts as absent.
    EXPECT_EQ(scanner_.Scan({"None", "firmware"}).name, "");

    EXPECT_EQ(scanner_.Scan({"None", "soft"}).version, "not_installed");
    EXPECT_EQ(scanner_.Scan({"Unknown", "soft"}).version, "unknown");

    writeFile(data("/min.json"), R"({"version": "1.5"})");
    // At version 1.5, below uninstaller_min_version 2.0, the uninstaller is reported not found,
    // even though a listed file exists.
    const ProductInfo below = scanner_.Scan({"Min", "soft"});
    EXPECT_EQ(below.version, "1.5");
    EXPECT_FALSE(below.uninstallerFound);
    writeFile(data("/min.json"), R"({"version": "2.0"})");
    const ProductInfo atMinimum = scanner_.Scan({"Min", "soft"});
    EXPECT_TRUE(atMinimum.uninstallerFound);
    // At 2.0 the list is searched: the first path is missing and the second exists, so the index
    // is 1.
    EXPECT_EQ(atMinimum.uninstallerIndex, 1);

    // Scan also writes its result back into the stored product, not only into the returned copy.
    const auto stored = std::find_if(scanner_.products.begin(), scanner_.products.end(),
                                     [](const ProductInfo& p) { return p.key.id == "Min"; });
    EXPECT_EQ(stored->version, "2.0");
    EXPECT_TRUE(stored->uninstallerFound);

    const std::string text = log.text();
    // An absent key logs "(id, type)", while a found product logs "Searching for name, Found
    // name/version".
    EXPECT_NE(text.find("Searching for (Absent, soft)"), std::string::npos);
    EXPECT_NE(text.find("Searching for Min, Found Min/2.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Searching for Unknown, Found Unknown/unknown"), std::string::npos);
}

TEST_F(ScannerTest, DefinitionFileForLinuxProducts) {
    writeExecutable(pf64("/editor/editor.exe"), {1, 2, 3, 4});
    writeFile(pf64("/editor/uninstall.sh"), "#!/bin/sh\n");
    writeFile(data("/vendor/42.json"), R"({"version": "0.9"})");
    writeExecutable(pf64("/tool/tool.exe"), {4, 0, 0, 0});
    ASSERT_TRUE(load(R"({"version": "1", "scanner": [
        {"sku": "editor", "name": "Editor", "uninstaller": "<pf64>/<sku>/uninstall.sh",
         "prefs_path": "<user>/.config/<sku>",
         "rules": [{"json": "<user>/.config/<sku>/version.json"}, {"file": "<pf64>/<sku>/editor.exe"}]},
        {"product_id": 42, "type": "plugin", "name": "Plugin",
         "rules": [{"json": "<data>/vendor/<product_id>.json"}]},
        {"sku": "tool", "name": "Tool",
         "rules_windows": [{"regkey": ["HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tool\\InstallDir", "tool.exe"]}],
         "rules": [{"file": "<pf64>/tool/tool.exe"}]}]})"));

    const ProductInfo editor = scanner_.Scan({"editor", "soft"});
    EXPECT_EQ(editor.version, "1.2.3.4");
    EXPECT_TRUE(editor.uninstallerFound);
    EXPECT_EQ(editor.prefsPath, user("/.config/editor"));
    writeFile(user("/.config/editor/version.json"), R"({"version": "3.0"})");
    EXPECT_EQ(scanner_.Scan({"editor", "soft"}).version, "3.0");

    EXPECT_EQ(scanner_.Scan({"42", "plugin"}).version, "0.9");
    EXPECT_EQ(scanner_.finderSets.at({"tool", "soft"}).Size(), 2u);
    EXPECT_EQ(scanner_.Scan({"tool", "soft"}).version, "4.0.0.0");
}

// Whatever the file holds, Load returns or raises one of its two documented errors.
void loadSurvives(Scanner& scanner, const std::filesystem::path& folder,
                  const std::string& document) {
    // Every call overwrites the same file. After a successful Load, every product is scanned, so
    // Scan also runs on whatever was parsed. Only CException and std::range_error are caught; any
    // other exception escapes and fails the test.
    const auto file = folder / "malformed.json";
    writeFile(file, document);
    try {
        if (scanner.Load(file)) {
            for (const ProductInfo& info : scanner.products) {
                scanner.Scan(info.key);
            }
        }
    } catch (const CException&) {
    } catch (const std::range_error&) {
    }
}

// Documents that are empty, truncated, of the wrong type, nested far too deep or not text, plus
// members of the wrong JSON type throughout, must only return or throw one of the two caught
// errors.
TEST_F(ScannerTest, MalformedFilesNeverCrash) {
    // 200000 nested arrays, far past the nesting limit of 512.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Opens 100000 arrays inside an entry and never closes the document.
    const std::string deepObject =
        R"({"scanner": [{"sku": "S", "name": "N", "properties": )" + std::string(100000, '[');
    const std::vector<std::string> documents = {
        "",
        "{",
        "null",
        R"("text")",
        "12",
        deep,
        deepObject,
        std::string("\x00\xFF\xFE{\x01", 5),
        std::string("\xFF\xFE{\x00}\x00", 6),
        R"({"scanner": 5, "self": [], "macros": "m", "version": {}})",
        R"({"scanner": [1, [], null, true, {}, {"rules": 5}, {"sku": [], "name": {}}]})",
        R"({"macros": {"m": 5, "": {}}, "scanner": [{"macro": "m", "sku": "S", "name": "N"},
            {"macro": {}, "sku": "T", "name": "N"}, {"macro": "", "sku": "U", "name": "N"}]})",
        R"({"scanner": [{"sku": {"a": 1}, "name": ["x"], "properties": "text", "uninstaller": [";"],
            "rules": {"r": {"file": {}}}, "rules_windows": "x", "prefs_path": {"windows": {"a": 1}}}]})",
        R"({"scanner": [{"sku": "S", "name": "N", "rules": [{"regkey": {"a": "x", "b": "y"}},
            {"regkey": [[], {}]}, {"json": ["a"]}, {"file": null}]}]})",
        "{\"scanner\": [{\"sku\": \"\xC3\", \"name\": \"\xFF\"}]}",
    };
    for (const auto& document : documents) {
        loadSurvives(scanner_, folders_.dir().path(), document);
    }

    // Every prefix, and every byte replaced by a few troublesome ones, of a rich document.
    writeFile(data("/v.json"), R"({"version": "1.0"})");
    // Touches most features at once: macro properties used in a rule path, a placeholder as a
    // name, a windows uninstaller object, a three-string regkey rule, a string get_resources, a
    // padded product_id and an empty rule.
    const std::string rich = R"({"version": "2", "self": {"sku": "me"},
 "macros": {"m": {"type": "t", "properties": {"p": "<data>"}, "rules": [{"json": "<p>/v.json"}]}},
 "scanner": [{"macro": "m", "sku": "A", "name": "<p>", "uninstaller": {"windows": "<data>/u;x"},
   "rules_windows": [{"regkey": ["HKEY_LOCAL_MACHINE\\K\\V", "a.exe", "m"]}], "get_resources": "1"},
  {"product_id": " 4 ", "name": "B", "rules": [{"file": "<pf64>/<name>.exe"}, {}]}]})";
    // Every prefix, from empty up to the full text, goes through Load.
    for (std::size_t length = 0; length <= rich.size(); ++length) {
        loadSurvives(scanner_, folders_.dir().path(), rich.substr(0, length));
    }
    // Each position is replaced in turn by each of six bytes, giving 6 × rich.size() loads.
    for (std::size_t at = 0; at < rich.size(); ++at) {
        for (const char replacement : {'"', '{', ']', '\\', '<', '\xC3'}) {
            std::string mutated = rich;
            mutated[at] = replacement;
            loadSurvives(scanner_, folders_.dir().path(), mutated);
        }
    }
    // After all the broken loads, the unchanged document still loads both products. Product A,
    // with the macro's type t, finds 1.0 through the macro's json rule, whose <p> holds <data>.
    EXPECT_TRUE(load(rich));
    EXPECT_EQ(scanner_.products.size(), 2u);
    EXPECT_EQ(scanner_.Scan({"A", "t"}).version, "1.0");
}

}  // namespace
}  // namespace Korvane::UpdateManager
