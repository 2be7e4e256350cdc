#pragma once

#include <filesystem>

namespace Korvane::Publish {

// A folder written beside its final place and put there whole, so that the place never holds
// a half-written tree: it shows the old content until the new one replaces it at once.
class StagedFolder {
public:
    // Creates the staging folder next to `target` (and target's parent folders when missing),
    // with the modes a folder made under the current umask gets. Throws std::system_error.
    explicit StagedFolder(std::filesystem::path target);
    // Removes the staging folder unless it has been put in place.
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::filesystem::path& path() const { return staged_; }

    // Puts the staged folder at the target: a rename when the target does not exist, else an
    // atomic exchange of the two, after which the old content is deleted. Where the file system
    // refuses the exchange, the old content is renamed aside first, which leaves a moment
    // without the target. Throws std::system_error; the target is then as it was.
    void putInPlace();

private:
    std::filesystem::path target_;
    std::filesystem::path staged_;
    bool placed_ = false;
};

}  // namespace Korvane::Publish
