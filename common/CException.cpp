/*
 * Builds the text once with its location appended, as in bad(File.cpp:12).
 */
#include "common/CException.h"

namespace Korvane {

CException::CException(const std::string& message, const std::string& file, unsigned line)
    : text_(message + "(" + file + ":" + std::to_string(line) + ")") {}

}  // namespace Korvane
