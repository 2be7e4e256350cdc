/*
 * Reads a boolean from a property-tree leaf, accepting only four exact spellings once trailing
 * white space is cut.
 */
#include "updatemanager/src/scanner/JsonBool.h"

#include <string_view>

namespace Korvane::UpdateManager {

std::optional<bool> readJsonBool(const boost::property_tree::ptree& value) {
    if (!value.empty()) {
        return std::nullopt;
    }
    std::string_view text = value.data();
    const auto end = text.find_last_not_of(" \t\n\v\f\r");
    // An all-blank text becomes empty and so gives no value; leading blanks are kept, so " true"
    // is refused.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
    if (text == "true" || text == "1") {
        return true;
    }
    if (text == "false" || text == "0") {
        return false;
    }
    return std::nullopt;
}

}  // namespace Korvane::UpdateManager
