#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "updatemanager/src/scanner/JsonTree.h"
#include "updatemanager/src/scanner/ProductInfo.h"
#include "updatemanager/src/scanner/ProductKey.h"
#include "updatemanager/src/scanner/VersionFinderSet.h"

namespace Korvane::UpdateManager {

// The products that can be installed on this machine, read from a scanner definition file,
// with the version finders that locate what is installed. Used only from the thread that
// drives the engine; takes no locks.
class Scanner {
public:
    Scanner() = default;
    virtual ~Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Reads the definition file and replaces all content. False when nothing is at `path` or
    // the file is not JSON; errors inside the document are logged and the load goes on.
    // Two errors leave it and must be contained by the caller: Korvane::CException when an
    // entry names an undefined macro, std::range_error when a "regkey" text is not valid
    // UTF-8. The products read until then stay (sorted), without the duplicate report.
    bool Load(const std::filesystem::path& path);

    // The stored record of `key` with its installed version found afresh (the stored record
    // keeps it). An unknown key gives a record with an empty name and "not_installed".
    ProductInfo Scan(const ProductKey& key);

    const std::string platform = "windows";  // selects "rules_windows" and per-platform texts
    std::vector<ProductInfo> products;       // sorted by key after Load; duplicates stay
    std::map<ProductKey, VersionFinderSet> finderSets;  // one set per distinct key
    bool loaded = false;                                // the result of the last Load
    ProductKey selfKey{"", ""};
    std::string fileVersion;
    std::map<std::string, JsonTree> macros;  // templates of product entries, by name

private:
    void LoadDocument(const JsonTree& document);
    void AddProduct(const JsonTree& node);
    void AddRules(VersionFinderSet& set, const JsonTree* rules, const ProductInfo& info);
    void AddRule(VersionFinderSet& set, const JsonTree& rule, const ProductInfo& info);
    std::string ExpandedText(const std::string& name, const JsonTree& node, const JsonTree& macro,
                             const ProductInfo& info) const;
    void SortProducts();
};

// The identity of a product entry, from the entry or else its macro template. Exactly one of
// "product_id" (a 32-bit integer, blanks around it allowed) and "sku" must result, else
// boost::property_tree::ptree_error "product requires product_id (int) OR sku (string).".
ProductKey ParseProductKey(const JsonTree& node, const JsonTree& macro);

}  // namespace Korvane::UpdateManager
