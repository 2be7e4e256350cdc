/*
 * Reads files in 1 MiB blocks to compute their MD5 and, when asked, SHA-256 through DigestPair,
 * and reports file sizes with 0 standing for any failure to read one.
 */
#include "updatemanager/src/download/FileChecksum.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

// Large blocks keep the pass at disk speed; 8 KiB reads cost far more per byte.
constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

std::string ComputeFileChecksum(const std::filesystem::path& path) {
    return ComputeFileDigests(path, false).md5;
}

FileDigests ComputeFileDigests(const std::filesystem::path& path, bool withSha256) {
    std::error_code error;
    // An error while checking also counts as missing and gives empty digests.
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    DigestPair digests(withSha256);
    std::vector<char> block(kBlockSize);
    // The loop ends at end of file. A 2.5 MiB file gives updates of 1 MiB, 1 MiB and 0.5 MiB; the
    // last comes from gcount of the short read.
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        // A digest failure returns both digests empty rather than one good one.
        if (count > 0 && !digests.Update(block.data(), count)) {
            return {};
        }
    }
    // Reaching end of file is normal; only bad(), a real read error, discards the digests.
    return file.bad() ? FileDigests() : digests.Finish();
}

std::int64_t FileSizeOrZero(const std::filesystem::path& path) {
    std::error_code error;
    // Directories, other non-regular files and missing paths all give 0.
    if (!std::filesystem::is_regular_file(path, error)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace Korvane::UpdateManager
