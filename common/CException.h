#pragma once

#include <exception>
#include <string>

namespace Korvane {

// The system's own exception: a message with the source location that raised it.
class CException : public std::exception {
public:
    CException(const std::string& message, const std::string& file, unsigned line);
    ~CException() override = default;

    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace Korvane

#define KORVANE_THROW(message) throw ::Korvane::CException((message), __FILE__, __LINE__)
