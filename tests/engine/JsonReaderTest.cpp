/*
 * Runs the same JSON documents through the three JsonReader entry points: parse from a string,
 * read from a stream and readFile from a file. Each must accept or refuse them alike. Nesting is
 * limited to 512 levels of arrays or objects, and size to kMaxSize bytes. Refusals come as
 * json_parser_error carrying a fixed message, the source name and a line.
 */
#include "updatemanager/src/JsonReader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/FileBytes.h"
#include "tests/support/JsonDocuments.h"
#include "tests/support/TempDir.h"

namespace Korvane::UpdateManager {
namespace {

using boost::property_tree::ptree;
using boost::property_tree::json_parser::json_parser_error;
using Test::deepJson;
using Test::jsonOfSize;
using Test::Nesting;
using Test::TempDir;

// Wraps each entry point behind one signature so the cases can loop over all three; only readFile
// uses the directory.
struct Reader {
    const char* name;
    ptree (*read)(const TempDir& dir, const std::string& text);
};

const Reader kReaders[] = {
    {"parse", [](const TempDir&, const std::string& text) { return JsonReader::parse(text); }},
    {"read",
     [](const TempDir&, const std::string& text) {
         std::istringstream in(text);
         return JsonReader::read(in);
     }},
    {"readFile",
     [](const TempDir& dir, const std::string& text) {
         Test::writeFileBytes(dir / "document.json", text);
         return JsonReader::readFile(dir / "document.json");
     }},
};

TEST(JsonReaderTest, DepthAndSizeLimitsOfEveryReader) {
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // the error's message, or nullptr: accepted
    };
    const char* const member = R"("a": 1)";
    // Depth counts arrays and objects alike and stops at 512, and a run of 100000 open brackets is
    // refused the same way. Brackets inside a string do not count, so 600 open ones there are
    // accepted, yet closing brackets in a string do not lower the depth either. A string ending in
    // an escaped backslash must still end at its closing quote, or the 513 levels after it would
    // be missed.
    const Case cases[] = {
        {"511 arrays", deepJson(member, 511, Nesting::Arrays), nullptr},
        {"512 arrays", deepJson(member, 512, Nesting::Arrays), nullptr},
        {"513 arrays", deepJson(member, 513, Nesting::Arrays), "nesting too deep"},
        {"511 objects", deepJson(member, 511, Nesting::Objects), nullptr},
        {"512 objects", deepJson(member, 512, Nesting::Objects), nullptr},
        {"513 objects", deepJson(member, 513, Nesting::Objects), "nesting too deep"},
        {"100000 open brackets", std::string(100000, '['), "nesting too deep"},
        {"open brackets inside a string", R"({"a": "\")" + std::string(600, '[') + R"("})",
         nullptr},
        {"closing brackets inside a string", deepJson(R"("a": "]]\"]]")", 513, Nesting::Arrays),
         "nesting too deep"},
        {"string ending in an escaped backslash", deepJson(R"("a": "\\")", 513, Nesting::Arrays),
         "nesting too deep"},
        {"exactly the size limit", jsonOfSize(member, JsonReader::kMaxSize), nullptr},
        {"one byte over the size limit", jsonOfSize(member, JsonReader::kMaxSize + 1),
         "document too large"},
    };
    TempDir dir;
    for (const Reader& reader : kReaders) {
        for (const Case& c : cases) {
            try {
                const ptree tree = reader.read(dir, c.text);
                // Reaching this line means the reader accepted the document, which only cases
                // without a refusal allow.
                EXPECT_EQ(c.refusal, nullptr) << reader.name << ": " << c.name;
            } catch (const json_parser_error& error) {
                // Stops the test on an unexpected refusal, so the message below is never compared
                // with a null pointer.
                ASSERT_NE(c.refusal, nullptr)
                    << reader.name << ": " << c.name << ": " << error.what();
                EXPECT_EQ(error.message(), c.refusal) << reader.name << ": " << c.name;
            }
        }
    }
}

TEST(JsonReaderTest, ErrorsNameTheSourceAndTheLine) {
    struct Case {
        const char* name;
        std::string text;
        unsigned long line;
    };
    const Case cases[] = {
        {"syntax", "{\n\"a\": 1,\n}", 3},
        {"nesting", "{\"a\":\n" + std::string(600, '['), 2},
        {"size", jsonOfSize(R"("a": 1)", JsonReader::kMaxSize + 1), 0},
    };
    for (const Case& c : cases) {
        try {
            // The second argument names the source, and the error repeats it as its file name.
            JsonReader::parse(c.text, "reply");
            ADD_FAILURE() << c.name << " accepted";
        } catch (const json_parser_error& error) {
            EXPECT_EQ(error.filename(), "reply") << c.name;
            EXPECT_EQ(error.line(), c.line) << c.name;
        }
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
