/*
 * Wraps JsonReader's file parsing and looks up direct members by exact name, scanning children in
 * order so the first of duplicate names wins.
 */
#include "updatemanager/src/scanner/JsonTree.h"

#include "updatemanager/src/JsonReader.h"

namespace Korvane::UpdateManager {

JsonTree readJsonFile(const std::filesystem::path& file) {
    return JsonReader::readFile(file);
}

const JsonTree* findMember(const JsonTree& node, std::string_view name) {
    for (const auto& [memberName, value] : node) {
        if (memberName == name) {
            return &value;
        }
    }
    return nullptr;
}

const JsonTree& requireMember(const JsonTree& node, const std::string& name) {
    if (const JsonTree* member = findMember(node, name)) {
        return *member;
    }
    // The '\0' separator keeps a dotted name as one path segment in the error text.
    throw boost::property_tree::ptree_bad_path("No such node", JsonTree::path_type(name, '\0'));
}

}  // namespace Korvane::UpdateManager
