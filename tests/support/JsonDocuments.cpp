#include "tests/support/JsonDocuments.h"

#include <stdexcept>

namespace Korvane::Test {

std::string deepJson(std::string_view members, int levels, Nesting nesting) {
    if (levels < 2) {
        throw std::invalid_argument("deepJson needs two levels at least");
    }
    const auto inner = static_cast<std::size_t>(levels - 1);
    std::string text = "{" + std::string(members) + ", \"deep\": ";
    if (nesting == Nesting::Arrays) {
        text += std::string(inner, '[') + std::string(inner, ']');
    } else {
        for (std::size_t i = 1; i < inner; ++i) {
            text += "{\"a\": ";
        }
        text += "{}" + std::string(inner - 1, '}');
    }
    return text + "}";
}

std::string jsonOfSize(std::string_view members, std::size_t size) {
    std::string text = "{" + std::string(members) + ", \"pad\": \"";
    const std::size_t frame = text.size() + 2;  // the closing quote and brace
    if (size < frame) {
        throw std::invalid_argument("jsonOfSize: members longer than the size");
    }
    text.append(size - frame, 'x');
    return text + "\"}";
}

}  // namespace Korvane::Test
