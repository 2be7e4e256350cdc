/*
 * Text-only path helpers that split on '/' and never touch the file system.
 */
#include "common/PathText.h"

namespace Korvane {

namespace {

constexpr char kSeparator = '/';

}  // namespace

std::string trimTrailingSeparators(const std::string& path) {
    // For example, "a/b//" gives "a/b" and "///" gives the empty text.
    const std::size_t last = path.find_last_not_of(kSeparator);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string getParentDirectory(const std::string& path) {
    // Trailing separators go first, so "a/b/" gives the parent "a" rather than "a/b".
    const std::string trimmed = trimTrailingSeparators(path);
    const std::size_t separator = trimmed.rfind(kSeparator);
    return separator == std::string::npos ? std::string() : trimmed.substr(0, separator);
}

std::string getFileName(const std::string& path) {
    // A trailing '/' gives an empty name. For example, "a/b/" gives "".
    const std::size_t separator = path.rfind(kSeparator);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string removeExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.rfind(kSeparator);
    // A dot before the last separator belongs to a folder. So "dir.x/file" is unchanged and
    // "a/b.tar.gz" gives "a/b.tar".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return path;
    }
    return path.substr(0, dot);
}

}  // namespace Korvane
