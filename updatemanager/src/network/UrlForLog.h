#pragma once

#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// The URL as it may be written to a log: a password in its user information is replaced by
// "***" (user:secret@host becomes user:***@host). Works on the text, so it also covers URLs
// that do not parse.
std::string urlForLog(std::string_view url);

// The text with every occurrence of the URL's password, as written and as decoded, replaced
// by "***"; for messages, such as a parser's, that may quote parts of the URL.
std::string withoutPassword(std::string_view text, std::string_view url);

}  // namespace Korvane::UpdateManager
