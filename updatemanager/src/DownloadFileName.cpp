#include "updatemanager/src/DownloadFileName.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    try {
        Poco::URI::decode(text, decoded);
    } catch (const Poco::Exception&) {
        return text;  // a stray "%" decodes to nothing better than itself
    }
    return decoded;
}

bool namesAFile(const std::string& segment) {
    const std::string decoded = percentDecoded(segment);
    return !decoded.empty() && decoded != "." && decoded != ".." &&
           decoded.find('/') == std::string::npos && decoded.find('\0') == std::string::npos;
}

// The product id comes from the scanner file: a "/" (or a NUL, which ends the path) in it must
// not lead the file out of the folder.
std::string fallbackName(const std::string& productId) {
    std::string name = productId + "-installer";
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    return name;
}

}  // namespace

std::string DownloadFileName(const std::string& url, const std::string& productId) {
    const std::string withoutQuery = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = withoutQuery.rfind('/');
    const std::string segment =
        slash == std::string::npos ? withoutQuery : withoutQuery.substr(slash + 1);
    return namesAFile(segment) ? segment : fallbackName(productId);
}

}  // namespace Korvane::UpdateManager
