#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Korvane::Test {

// A file system of a given size mounted on a folder of the test's own, for downloads that run out
// of room: a tmpfs, or where that is refused an ext2 image on a loop device. Both need the right
// to mount (root); without it mounted() is false and whyNot() says what was refused. Unmounted on
// destruction, so declare it after the TempDir that holds the folder and before anything that
// keeps files open in it.
class SmallFileSystem {
public:
    SmallFileSystem(std::filesystem::path mountPoint, std::uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    // What an unprivileged user may still write there.
    std::uint64_t available() const;
    // Writes file until at most room bytes stay available, or none can be written; false when
    // it cannot.
    bool FillLeaving(const std::filesystem::path& file, std::uint64_t room) const;

private:
    // Empty when mounted, else why not.
    std::string MountTmpfs(std::uint64_t bytes) const;
    std::string MountImage(std::uint64_t bytes) const;

    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace Korvane::Test
