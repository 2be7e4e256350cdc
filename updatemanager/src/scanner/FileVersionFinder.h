#pragma once

#include <filesystem>

#include "updatemanager/src/scanner/VersionFinder.h"

namespace Korvane::UpdateManager {

// The version resource of an executable (PE) file.
class FileVersionFinder : public VersionFinder {
public:
    explicit FileVersionFinder(std::filesystem::path path);

    bool Find(std::string& version, bool& targetExists) const override;

    const std::filesystem::path& path() const { return path_; }

protected:
    std::filesystem::path path_;
};

// Whether `path` names an existing entry; a file-system error counts as no.
bool pathExists(const std::filesystem::path& path);

}  // namespace Korvane::UpdateManager
