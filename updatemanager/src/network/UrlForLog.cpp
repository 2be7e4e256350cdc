/*
 * Hides the password in a URL's user information for logging. It works on the raw text, so
 * unparseable URLs are covered too. passwordSpan finds the password, urlForLog replaces that one
 * span, and withoutPassword replaces every copy of it in other text, both as written and
 * percent-decoded.
 */
#include "updatemanager/src/network/UrlForLog.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

namespace Korvane::UpdateManager {

namespace {

constexpr std::string_view kHidden = "***";

// Where the password of the URL's user information lies, as [begin, end); empty when none.
std::pair<std::size_t, std::size_t> passwordSpan(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authority);
    const std::string_view authorityText =
        url.substr(authority, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                     : authorityEnd - authority);
    const std::size_t at = authorityText.rfind('@');
    if (at == std::string_view::npos) {
        return {0, 0};
    }
    const std::size_t colon = authorityText.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
        return {0, 0};
    }
    return {authority + colon + 1, authority + at};
}

void replaceAll(std::string& text, std::string_view secret) {
    // An empty secret would match at every position.
    if (secret.empty()) {
        return;
    }
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size())) {
        text.replace(at, secret.size(), kHidden);
    }
}

}  // namespace

std::string urlForLog(std::string_view url) {
    const auto [begin, end] = passwordSpan(url);
    std::string shown(url);
    // "u:@h" gives an empty span and is left unchanged.
    if (end > begin) {
        shown.replace(begin, end - begin, kHidden);
    }
    return shown;
}

std::string withoutPassword(std::string_view text, std::string_view url) {
    const auto [begin, end] = passwordSpan(url);
    std::string shown(text);
    if (end > begin) {
        const std::string written(url.substr(begin, end - begin));
        replaceAll(shown, written);
        try {
            std::string decoded;
            // "p%40ss" also appears as "p@ss" in messages that quote the decoded URL.
            Poco::URI::decode(written, decoded);
            replaceAll(shown, decoded);
        } catch (const Poco::Exception&) {
            // not decodable: only the written form can appear
        }
    }
    return shown;
}

}  // namespace Korvane::UpdateManager
