/*
 * Reads a product version from the top-level "version" member of a JSON file, logging and
 * answering false when the file cannot be parsed or has no such member.
 */
#include "updatemanager/src/scanner/JsonVersionFinder.h"

#include "common/CLog.h"
#include "updatemanager/src/scanner/JsonTree.h"

namespace Korvane::UpdateManager {

bool JsonVersionFinder::Find(std::string& version, bool& targetExists) const {
    targetExists = pathExists(path_);
    if (!targetExists) {
        return false;
    }
    try {
        const JsonTree tree = readJsonFile(path_);
        // The text is stored before the emptiness check, so an empty value still overwrites the
        // caller's text; a throw leaves the caller's text as it was.
        version = requireMember(tree, "version").data();
    } catch (const boost::property_tree::ptree_error& error) {
        KLOG(CLog::Warning, "update_manager",
             "Bad json syntax in file '" << path_.generic_string() << "': " << error.what());
        return false;
    }
    const bool found = !version.empty();
    if (found) {
        KLOG(CLog::Debug, "update_manager",
             "JsonVersion: Found version " << version << " for item " << path_.string());
    }
    return found;
}

}  // namespace Korvane::UpdateManager
