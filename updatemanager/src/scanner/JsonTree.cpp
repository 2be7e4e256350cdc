// The parser includes boost/bind.hpp, which otherwise announces its deprecated placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "updatemanager/src/scanner/JsonTree.h"

#include <boost/property_tree/json_parser.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

constexpr int kMaxJsonDepth = 512;

using boost::property_tree::json_parser_error;

// Counts brackets outside strings; throws for a document deeper than kMaxJsonDepth.
void checkNesting(const std::string& text, const std::string& fileName) {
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
            if (++depth > kMaxJsonDepth) {
                throw json_parser_error("nesting too deep", fileName, line);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

JsonTree readJsonFile(const std::filesystem::path& file) {
    const std::string fileName = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw json_parser_error("cannot open file", fileName, 0);
    }
    // Not `<< in.rdbuf()`: it swallows a failed read (a folder opens, then its reads fail), and
    // the folder would be reported as a syntax error in an empty text.
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        throw json_parser_error("read error", fileName, 0);
    }
    checkNesting(text, fileName);
    std::istringstream stream(text);
    JsonTree tree;
    try {
        boost::property_tree::read_json(stream, tree);
    } catch (const json_parser_error& error) {
        throw json_parser_error(error.message(), fileName, error.line());
    }
    return tree;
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
    throw boost::property_tree::ptree_bad_path("No such node", JsonTree::path_type(name, '\0'));
}

}  // namespace Korvane::UpdateManager
