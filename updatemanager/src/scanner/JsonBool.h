#pragma once

#include <boost/property_tree/ptree.hpp>
#include <optional>

namespace Korvane::UpdateManager {

// A JSON value reads as a boolean when its text is "true", "false", "1" or "0", optionally
// followed by white space; any other text, or a member with children, does not.
std::optional<bool> readJsonBool(const boost::property_tree::ptree& value);

}  // namespace Korvane::UpdateManager
