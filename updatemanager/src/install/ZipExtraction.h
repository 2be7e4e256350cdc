#pragma once

#include <filesystem>

namespace Korvane::UpdateManager {

// Extracts every entry of a zip archive under destination (created when missing), keeping the
// folder structure; a file that fails its size or CRC check is not kept. The archive is refused,
// with an error line on "install" and nothing written, when it holds no entries (the reader
// takes any bytes that are no archive for an empty one) or when an entry would land outside
// destination: a ".." part, an absolute name, a symbolic link, or a path through an existing
// link that leads out. False when the archive cannot be opened or is refused. A damaged archive
// throws (the zip reader's exception).
bool ExtractZipArchive(const std::filesystem::path& archive,
                       const std::filesystem::path& destination);

}  // namespace Korvane::UpdateManager
