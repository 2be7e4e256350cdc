// The parser includes boost/bind.hpp, which otherwise announces its deprecated placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "updatemanager/src/JsonReader.h"

#include <boost/property_tree/json_parser.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Korvane::UpdateManager::JsonReader {

namespace {

using boost::property_tree::json_parser_error;

// Boost 1.74's parser takes no depth limit (Boost.JSON, which does, came with 1.75), so the
// brackets are counted before it runs: outside strings, escapes skipped.
void checkNesting(std::string_view text, const std::string& source) {
    int depth = 0;
    unsigned long line = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                throw json_parser_error("nesting too deep", source, line);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// Not `<< in.rdbuf()`: it swallows a failed read (a folder opens, then its reads fail), and the
// folder would be reported as a syntax error in an empty text. A document past the limit is
// refused at its first extra byte.
std::string readText(std::istream& in, const std::string& source) {
    std::string text;
    for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
        if (text.size() == kMaxSize) {
            throw json_parser_error("document too large", source, 0);
        }
        text.push_back(*at);
    }
    return text;
}

}  // namespace

boost::property_tree::ptree parse(std::string_view text, const std::string& source) {
    if (text.size() > kMaxSize) {
        throw json_parser_error("document too large", source, 0);
    }
    checkNesting(text, source);
    std::istringstream stream{std::string(text)};
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(stream, tree);
    } catch (const json_parser_error& error) {
        throw json_parser_error(error.message(), source, error.line());
    }
    return tree;
}

boost::property_tree::ptree read(std::istream& in, const std::string& source) {
    return parse(readText(in, source), source);
}

boost::property_tree::ptree readFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw json_parser_error("cannot open file", name, 0);
    }
    std::string text;
    try {
        text = readText(in, name);
    } catch (const std::ios_base::failure&) {
        throw json_parser_error("read error", name, 0);
    }
    return parse(text, name);
}

}  // namespace Korvane::UpdateManager::JsonReader
