#pragma once

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

// Every JSON document the engine reads, from a server or from disk, goes through here. Boost's
// parser and the tree it builds recurse once per nesting level, so a deep document would
// overflow the stack; a large one would take memory without bound. Both are refused first.
//
// Failures raise boost::property_tree::json_parser::json_parser_error naming `source` (a file
// name; empty: "<unspecified file>"): "nesting too deep" (with its line), "document too large",
// or the parser's own message with its line.
namespace Korvane::UpdateManager::JsonReader {

inline constexpr int kMaxDepth = 512;
inline constexpr std::size_t kMaxSize = 16 * 1024 * 1024;

boost::property_tree::ptree parse(std::string_view text, const std::string& source = {});

// Reads `in` to its end, then parses. A failing read raises whatever the stream's buffer
// throws (an std::ios_base::failure with the system's reason, from a file).
boost::property_tree::ptree read(std::istream& in, const std::string& source = {});

// As read, and also "cannot open file" or "read error", naming the file.
boost::property_tree::ptree readFile(const std::filesystem::path& file);

}  // namespace Korvane::UpdateManager::JsonReader
