#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// Gives the replacement of one token written between "<" and ">" (brackets included), or
// nothing to leave it as it stands.
using AngleTokenLookup = std::function<std::optional<std::string>(std::string_view token)>;

// Replaces every "<...>" token the lookup knows, scanning left to right. Inserted texts are not
// scanned again; a "<" without a later ">" ends the scan.
std::string ReplaceAngleTokens(const std::string& text, const AngleTokenLookup& lookup);

}  // namespace Korvane::UpdateManager
