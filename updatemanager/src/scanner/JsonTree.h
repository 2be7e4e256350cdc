#pragma once

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// A JSON document as a tree whose leaves are all text: numbers keep their written form, arrays
// are nodes with unnamed children, member order and duplicate names are kept.
using JsonTree = boost::property_tree::ptree;

// Reads and parses a JSON file with JsonReader::readFile, within its depth and size limits.
// Failures raise boost::property_tree::json_parser::json_parser_error naming the file ("cannot
// open file", "read error", "nesting too deep", "document too large", the parser's message with
// its line).
JsonTree readJsonFile(const std::filesystem::path& file);

// The first direct member named exactly `name` (a dot is part of the name), or nullptr.
const JsonTree* findMember(const JsonTree& node, std::string_view name);

// As findMember; a missing member raises boost::property_tree::ptree_bad_path
// "No such node (name)".
const JsonTree& requireMember(const JsonTree& node, const std::string& name);

}  // namespace Korvane::UpdateManager
