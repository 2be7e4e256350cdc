/*
 * Loads a scanner definition JSON document into a list of products and a version finder set per
 * product key, then answers Scan requests from them. Load parses the file, reads "version", "self"
 * and the "macros" templates, and builds one product per "scanner" entry, taking each field from
 * the entry first and from its named macro second. Placeholders and path macros are expanded as
 * texts and rules are read. Products are kept sorted by key because Scan finds them by binary
 * search, and Scan writes its result back into the stored record.
 */
#include "updatemanager/src/scanner/Scanner.h"

#include <algorithm>
#include <boost/locale/utf.hpp>
#include <charconv>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/CException.h"
#include "common/CLog.h"
#include "updatemanager/src/scanner/FileVersionFinder.h"
#include "updatemanager/src/scanner/JsonBool.h"
#include "updatemanager/src/scanner/JsonVersionFinder.h"
#include "updatemanager/src/scanner/PathMacros.h"
#include "updatemanager/src/scanner/ProductPlaceholders.h"
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

using boost::property_tree::ptree_error;

// A shared empty tree stands in when an entry names no macro, so macro lookups never need a null
// check.
const JsonTree& emptyTree() {
    static const JsonTree tree;
    return tree;
}

// Only a missing member falls back to the macro; an entry member with empty text still wins.
const JsonTree* memberOfEither(const JsonTree& node, const JsonTree& macro, std::string_view name) {
    const JsonTree* member = findMember(node, name);
    return member ? member : findMember(macro, name);
}

// Blanks around an optionally signed decimal in 32-bit range, and nothing else.
std::optional<std::int32_t> readJsonInt(const JsonTree* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    std::string_view text = value->data();
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // The text is cut to its non-blank span; e.g. " 42 \n" becomes "42".
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    // from_chars refuses a leading '+', so it is removed here; "+-5" and a lone "+" are refused
    // rather than read.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Out-of-range or trailing text, like "3000000000" or "12a", is refused.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

bool ReadBool(std::string_view name, const JsonTree& node, const JsonTree& macro, bool fallback) {
    // An entry member whose text is not a boolean does not hide the macro's: the search moves on
    // to the macro, then to the fallback.
    for (const JsonTree* source : {&node, &macro}) {
        if (const JsonTree* member = findMember(*source, name)) {
            if (const std::optional<bool> value = readJsonBool(*member)) {
                return *value;
            }
        }
    }
    return fallback;
}

std::vector<std::string> splitCandidates(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Using <= takes the piece after the last ';'; empty pieces are dropped, e.g. "a;;b;" gives
    // {"a","b"} and "" gives none.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Each entry property replaces the first same-named one already present or is appended, so the
// entry overrides the macro while the macro's order is kept.
void mergeProperties(JsonTree& properties, const JsonTree& own) {
    for (const auto& [name, value] : own) {
        // Named in the capture: clang before 16 cannot capture a structured binding.
        const auto existing =
            std::find_if(properties.begin(), properties.end(),
                         [&name = name](const auto& member) { return member.first == name; });
        if (existing != properties.end()) {
            existing->second = value;
        } else {
            properties.push_back({name, value});
        }
    }
}

// An illegal or truncated UTF-8 sequence throws std::range_error, which the ptree_error handlers
// do not catch, so it ends Load through its catch-all after the products are sorted.
const std::string& requireUtf8(const std::string& text) {
    using Utf8 = boost::locale::utf::utf_traits<char>;
    for (auto position = text.begin(); position != text.end();) {
        const auto codePoint = Utf8::decode(position, text.end());
        if (codePoint == boost::locale::utf::illegal ||
            codePoint == boost::locale::utf::incomplete) {
            throw std::range_error("Scanner definition file: a regkey text is not valid UTF-8");
        }
    }
    return text;
}

// Placeholders are expanded before path macros here, the reverse of ExpandedText's order.
std::string rulePath(const JsonTree& value, const ProductInfo& info) {
    return ExpandPathMacros(ExpandProductPlaceholders(value.data(), info));
}

}  // namespace

// The entry's product_id is tried first, then the macro's; one that is not a valid 32-bit integer
// counts as absent. Exactly one of product_id and sku must be found, so both or neither throw
// ptree_error, which drops only this entry.
ProductKey ParseProductKey(const JsonTree& node, const JsonTree& macro) {
    std::optional<std::int32_t> productId = readJsonInt(findMember(node, "product_id"));
    if (!productId) {
        productId = readJsonInt(findMember(macro, "product_id"));
    }
    const JsonTree* sku = memberOfEither(node, macro, "sku");
    if (productId.has_value() == (sku != nullptr)) {
        throw ptree_error("product requires product_id (int) OR sku (string).");
    }
    const JsonTree* type = memberOfEither(node, macro, "type");
    // A numeric id is stored in canonical decimal, e.g. " +007" becomes "7"; the type defaults to
    // "soft".
    return ProductKey(productId ? std::to_string(*productId) : sku->data(),
                      type ? type->data() : "soft");
}

bool Scanner::Load(const std::filesystem::path& path) {
    // Cleared first so every failure below leaves it false.
    loaded = false;
    // An empty path skips the existence check and goes straight to clearing and reading.
    if (!path.empty()) {
        std::error_code error;
        const bool exists = std::filesystem::exists(path, error);
        // An error from exists returns without logging and keeps the previously loaded products.
        if (error) {
            return false;
        }
        if (!exists) {
            KLOG(CLog::Warning, kChannel,
                 "Could not find scanner definition file: " << path.string());
            return false;
        }
    }
    // Earlier data is cleared only once the file is known to exist, so a parse failure below
    // leaves the scanner empty.
    products.clear();
    finderSets.clear();
    macros.clear();
    selfKey = ProductKey("", "");
    fileVersion.clear();

    JsonTree document;
    try {
        document = readJsonFile(path);
    } catch (const boost::property_tree::json_parser::json_parser_error& error) {
        KLOG(CLog::Error, kChannel,
             " Caught exception while parsing json file " << path.string() << ": " << error.what());
        return false;
    }
    try {
        LoadDocument(document);
    } catch (const ptree_error& error) {
        KLOG(CLog::Error, kChannel,
             "'scanner' node not found in scanner definition file: " << error.what());
    } catch (...) {
        SortProducts();  // Scan's binary search needs the order even after a failed load
        throw;
    }
    SortProducts();
    // After sorting, equal keys sit side by side, so one pass finds a duplicate; it is only
    // logged, both records stay, and Scan reaches the first while the rules of both go into one
    // shared finder set.
    const auto duplicate = std::adjacent_find(
        products.begin(), products.end(),
        [](const ProductInfo& a, const ProductInfo& b) { return a.key == b.key; });
    if (duplicate != products.end()) {
        KLOG(CLog::Error, kChannel,
             "Duplicate product in scanner file! "
                 << "sku: " << duplicate->key.id << " type: " << duplicate->key.type);
    }
    loaded = true;
    return true;
}

void Scanner::LoadDocument(const JsonTree& document) {
    const JsonTree* version = findMember(document, "version");
    fileVersion = version ? version->data() : "";
    if (const JsonTree* self = findMember(document, "self")) {
        // The self key is read without a macro, so its product_id or sku must be in "self" itself.
        selfKey = ParseProductKey(*self, emptyTree());
    }
    // All macros are read before any entry, so an entry may name a macro defined later in the
    // file; a repeated macro name keeps the last definition.
    if (const JsonTree* templates = findMember(document, "macros")) {
        for (const auto& [name, value] : *templates) {
            macros.insert_or_assign(name, value);
        }
    }
    for (const auto& entry : requireMember(document, "scanner")) {
        try {
            // A ptree_error skips just this entry; any other exception leaves the loop and Load.
            AddProduct(entry.second);
        } catch (const ptree_error& error) {
            const JsonTree* name = findMember(entry.second, "name");
            KLOG(CLog::Warning, kChannel,
                 "Bad scanner definition for product '" << (name ? name->data() : "")
                                                        << "': " << error.what());
        }
    }
}

void Scanner::AddProduct(const JsonTree& node) {
    const JsonTree* macroMember = findMember(node, "macro");
    const std::string macroName = macroMember ? macroMember->data() : "";
    const JsonTree* macro = &emptyTree();
    // An empty or absent macro name uses the empty tree; a name not among the loaded macros is
    // logged and thrown.
    if (!macroName.empty()) {
        const auto found = macros.find(macroName);
        if (found == macros.end()) {
            const std::string message = "Scanner definition file: Unknown macro " + macroName;
            KLOG(CLog::Error, kChannel, message);
            KORVANE_THROW(message);
        }
        macro = &found->second;
    }

    ProductInfo info(ParseProductKey(node, *macro), "", "", "");
    // The name comes from the entry when it has one, otherwise from the macro; requireMember
    // throws ptree_error when neither does, dropping the entry.
    info.name = requireMember(findMember(node, "name") ? node : *macro, "name").data();
    info.getResources = ReadBool("get_resources", node, *macro, true);
    // Every loaded product starts as "not_installed" until Scan runs its finders.
    info.version = "not_installed";
    info.macArmPatchNeeded = ReadBool("macARM_patch_needed", node, *macro, false);
    if (const JsonTree* properties = findMember(*macro, "properties")) {
        // The macro's properties are copied first so the entry's own can override them.
        info.properties = *properties;
    }
    if (const JsonTree* own = findMember(node, "properties")) {
        mergeProperties(info.properties, *own);
    }
    // The uninstaller text may list several candidates separated by ';', and Finalize below picks
    // the first that exists, so it must run after these three fields are set.
    info.uninstallers = splitCandidates(ExpandedText("uninstaller", node, *macro, info));
    info.uninstallerMinVersion = ExpandedText("uninstaller_min_version", node, *macro, info);
    info.prefsPath = ExpandedText("prefs_path", node, *macro, info);
    info.Finalize();

    // Appended unsorted; Load sorts once all entries are read.
    products.push_back(info);
    VersionFinderSet& set = finderSets[info.key];
    // Rules named for the current platform go into the set before the shared "rules".
    if (!platform.empty()) {
        AddRules(set, memberOfEither(node, *macro, "rules_" + platform), info);
    }
    AddRules(set, memberOfEither(node, *macro, "rules"), info);
    KLOG(CLog::Info, kChannel,
         set.Size() << " scan rules to find (" << info.key.id << "," << info.key.type << ")");
}

void Scanner::AddRules(VersionFinderSet& set, const JsonTree* rules, const ProductInfo& info) {
    if (rules == nullptr) {
        return;
    }
    for (const auto& rule : *rules) {
        AddRule(set, rule.second, info);
    }
}

void Scanner::AddRule(VersionFinderSet& set, const JsonTree& rule, const ProductInfo& info) {
    // An empty rule is ignored; only the rule's first member is read, its name choosing the finder
    // kind.
    if (rule.empty()) {
        return;
    }
    const auto& [name, value] = rule.front();
    if (name == "file") {
        set.Add(std::make_unique<FileVersionFinder>(rulePath(value, info)));
    } else if (name == "json") {
        set.Add(std::make_unique<JsonVersionFinder>(rulePath(value, info)));
    } else if (name == "regkey") {
        // A regkey rule needs two or three strings: location, relative path and an optional middle
        // folder; unlike file and json paths, they get no placeholder or macro expansion.
        if (value.size() != 2 && value.size() != 3) {
            KLOG(CLog::Warning, kChannel,
                 "Missing a string in RegkeyVersionFinder definition in json '" << name << "'");
            return;
        }
        std::vector<std::string> texts;
        for (const auto& child : value) {
            texts.push_back(requireUtf8(child.second.data()));
        }
        set.Add(std::make_unique<RegKeyVersionFinder>(texts[0], texts[1],
                                                      texts.size() == 3 ? texts[2] : ""));
    } else {
        KLOG(CLog::Warning, kChannel, "Could not add Unknown Rule '" << name << "'");
    }
}

std::string Scanner::ExpandedText(const std::string& name, const JsonTree& node,
                                  const JsonTree& macro, const ProductInfo& info) const {
    const JsonTree* value = memberOfEither(node, macro, name);
    // A member with neither text nor children gives an empty result without expansion.
    if (value == nullptr || (value->data().empty() && value->empty())) {
        return "";
    }
    std::string text = value->data();
    // A child named after the current platform with non-empty text overrides the shared text; e.g.
    // {"win": "a", "mac": "b"} gives "b" on "mac", and on another platform the node's own empty
    // text.
    if (const JsonTree* own = findMember(*value, platform); own && !own->data().empty()) {
        text = own->data();
    }
    // Path macros go first, so a folder inserted for "<pf86>" is then scanned for product
    // placeholders.
    return ExpandProductPlaceholders(ExpandPathMacros(text), info);
}

void Scanner::SortProducts() {
    std::sort(products.begin(), products.end(),
              [](const ProductInfo& a, const ProductInfo& b) { return a.key < b.key; });
}

ProductInfo Scanner::Scan(const ProductKey& key) {
    KLOG(CLog::Info, kChannel, "Searching for (" << key.id << ", " << key.type << ")");
    // The binary search relies on products being sorted by key, which Load restores after each
    // attempt that rebuilds the list.
    const auto found = std::lower_bound(
        products.begin(), products.end(), key,
        [](const ProductInfo& record, const ProductKey& wanted) { return record.key < wanted; });
    if (found == products.end() || found->key != key) {
        // An unknown key answers a fresh "not_installed" record and leaves the stored products
        // untouched.
        return ProductInfo(key, "", "not_installed", "");
    }
    // The stored record is updated in place, so the scan result persists for later calls and a
    // copy is returned.
    ProductInfo& record = *found;
    // Reset before the finders run, so a key without a finder set stays "not_installed".
    record.version = "not_installed";
    if (const auto set = finderSets.find(key); set != finderSets.end()) {
        bool targetExists = false;
        set->second.Find(record.version, targetExists);
        KLOG(CLog::Info, kChannel,
             "Searching for " << key.id << ", Found " << record.name << "/" << record.version);
    }
    // Finalize reruns the uninstaller check against the version just found.
    record.Finalize();
    return record;
}

}  // namespace Korvane::UpdateManager
