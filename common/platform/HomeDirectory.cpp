/*
 * Finds the user's home folder. A non-empty HOME comes first; otherwise the home field of the
 * current user's password database entry is used.
 */
#include "common/platform/HomeDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/platform/Environment.h"

namespace Korvane::Platform {

namespace {

std::optional<std::string> passwordDatabaseHome() {
    constexpr std::size_t kMaxBuffer = 1 << 20;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // The size from sysconf is used when the system gives one, and 16384 bytes when it does not.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // When the buffer is too small, it is doubled and the lookup retried. Once the buffer
        // reaches 1 MiB (for example 16384 doubled six times), ERANGE falls through and gives
        // nullopt.
        if (error == ERANGE && buffer.size() < kMaxBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user with no entry, or with an empty home field, gives nullopt.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

}  // namespace

std::optional<std::string> homeDirectory() {
    // An empty HOME counts as missing and goes on to the password database.
    if (auto home = environmentValue("HOME")) {
        return home;
    }
    return passwordDatabaseHome();
}

}  // namespace Korvane::Platform
