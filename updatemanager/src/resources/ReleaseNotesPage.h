#pragma once

#include <string>

#include "updatemanager/src/scanner/ProductKey.h"

namespace Korvane::UpdateManager {

// Writes the release notes (UTF-8 HTML) as the page <resourcesFolder>temp/<type>_<id>.html,
// creating the "temp" folder when its parent exists, and answers the page's "file://" URL.
// Answers an empty text when no page was written: the parent folder is missing, the page cannot
// be written, the key would name a file outside the folder, or a file-system error occurred
// (logged on the channel "description").
std::string WriteReleaseNotesPage(const std::string& resourcesFolder, const ProductKey& key,
                                  const std::string& notes);

}  // namespace Korvane::UpdateManager
