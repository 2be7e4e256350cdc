#pragma once

#include <string>

namespace Korvane::UpdateManager {

// The name under which the file behind url is stored in the downloads folder: the URL's last
// path segment, without query or fragment. A segment that is empty, "." or "..", or that holds
// a "/" once percent-decoded, would name the folder itself, its parent or a path elsewhere:
// such a URL gets "<productId>-installer" instead, with every "/" and NUL of the product id
// replaced by "_".
std::string DownloadFileName(const std::string& url, const std::string& productId);

}  // namespace Korvane::UpdateManager
