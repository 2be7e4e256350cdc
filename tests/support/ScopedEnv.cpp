/*
 * Records the variable's current value, or that it is unset, before setting or removing it. The
 * destructor passes that record to the same helper, so a variable that was unset is removed again.
 */
#include "tests/support/ScopedEnv.h"

#include <stdlib.h>

namespace Korvane::Test {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) {
        saved_ = old;
    }
    assign(name_, value);
}

ScopedEnv::~ScopedEnv() {
    assign(name_, saved_);
}

}  // namespace Korvane::Test
