#include "updatemanager/src/install/ZipExtraction.h"

#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipCommon.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "common/CLog.h"

namespace Korvane::UpdateManager {

namespace fs = std::filesystem;

namespace {

// Zip tools on Unix keep the file's mode in the upper half of the external attributes, at byte
// 38 of the entry's central directory record (Poco 1.11 keeps their getter private).
bool isSymbolicLink(const Poco::Zip::ZipFileInfo& entry) {
    constexpr std::size_t kExternalAttributes = 38;
    const std::string record = entry.createHeader();
    if (record.size() < kExternalAttributes + 4) {
        return false;
    }
    const auto byte = [&record](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(record[at]));
    };
    const std::uint32_t mode = byte(kExternalAttributes + 2) | byte(kExternalAttributes + 3) << 8;
    return (mode & S_IFMT) == S_IFLNK;
}

// The reader itself skips names with ".." parts or an absolute start; resolving the name
// against what is on disk also catches an existing link inside the destination that leads out.
bool landsInside(const std::string& name, const fs::path& root) {
    if (!Poco::Zip::ZipCommon::isValidPath(name)) {
        return false;
    }
    std::error_code error;
    const fs::path landing = fs::weakly_canonical(root / name, error);
    if (error) {
        return false;
    }
    return std::mismatch(root.begin(), root.end(), landing.begin(), landing.end()).first ==
           root.end();
}

// Why the archive must not be extracted; nothing when it may. Both lists are checked: the
// reader writes what the local headers name, while only the central directory knows the modes.
std::optional<std::string> refusalOf(std::istream& stream, const fs::path& destination) {
    const Poco::Zip::ZipArchive archive(stream);
    if (archive.headerBegin() == archive.headerEnd()) {
        // The reader takes bytes that are no archive at all for an empty one.
        return "it holds no entries";
    }
    const fs::path root = fs::weakly_canonical(fs::absolute(destination));
    const auto outside = [&destination](const std::string& name) {
        return "its entry " + name + " would land outside " + destination.string();
    };
    for (auto header = archive.headerBegin(); header != archive.headerEnd(); ++header) {
        if (!landsInside(header->first, root)) {
            return outside(header->first);
        }
    }
    for (auto entry = archive.fileInfoBegin(); entry != archive.fileInfoEnd(); ++entry) {
        if (isSymbolicLink(entry->second) || !landsInside(entry->first, root)) {
            return outside(entry->first);
        }
    }
    return std::nullopt;
}

}  // namespace

bool ExtractZipArchive(const fs::path& archive, const fs::path& destination) {
    std::ifstream stream(archive, std::ios::binary);
    if (!stream) {
        return false;
    }
    if (const std::optional<std::string> refusal = refusalOf(stream, destination)) {
        KLOG(CLog::Error, "install",
             "Archive " << archive.string() << " not extracted: " << *refusal);
        return false;
    }
    stream.clear();
    stream.seekg(0);
    Poco::Zip::Decompress decompress(stream, Poco::Path::forDirectory(destination.string()));
    decompress.decompressAllFiles();
    return true;
}

}  // namespace Korvane::UpdateManager
