#include "tests/support/SmallFileSystem.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/RunProcess.h"

namespace Korvane::Test {

namespace fs = std::filesystem;

namespace {

// The last line a program wrote to standard error, else how it ended.
std::string failureOf(const std::string& program, const ProcessResult& result) {
    std::string text = result.errors;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (text.empty()) {
        return program + (result.exitCode < 0 ? ": did not run"
                                              : ": exit code " + std::to_string(result.exitCode));
    }
    const auto lastLine = text.rfind('\n');
    return program + ": " + text.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
}

}  // namespace

SmallFileSystem::SmallFileSystem(fs::path mountPoint, std::uint64_t bytes)
    : mountPoint_(std::move(mountPoint)) {
    fs::create_directories(mountPoint_);
    const std::string tmpfs = MountTmpfs(bytes);
    if (tmpfs.empty()) {
        mounted_ = true;
        return;
    }
    const std::string image = MountImage(bytes);
    mounted_ = image.empty();
    if (!mounted_) {
        whyNot_ = "cannot mount a small file system on " + mountPoint_.string() +
                  " (it takes root): a tmpfs: " + tmpfs + "; a loop image: " + image;
    }
}

SmallFileSystem::~SmallFileSystem() {
    // A file still open there (a failed test's job, say) must not leave the mount behind.
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0) {
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
}

std::uint64_t SmallFileSystem::available() const {
    return fs::space(mountPoint_).available;
}

// Measured again after every block: a download may be writing there at the same time.
bool SmallFileSystem::FillLeaving(const fs::path& file, std::uint64_t room) const {
    std::ofstream out(file, std::ios::binary);
    const std::vector<char> block(1 << 20, '\0');
    for (std::uint64_t now = available(); now > room && out; now = available()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(now - room, block.size())));
        out.flush();
    }
    // A file system that takes no more is full too: ext2 keeps a few blocks back for a file's
    // block lists.
    return available() <= room || !out;
}

std::string SmallFileSystem::MountTmpfs(std::uint64_t bytes) const {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        return std::strerror(errno);
    }
    return {};
}

// The image lives beside the mount point, in the same temporary folder. Few inodes and no room to
// grow the file system keep nearly all of it for files.
std::string SmallFileSystem::MountImage(std::uint64_t bytes) const {
    const fs::path image = mountPoint_.string() + ".img";
    std::error_code error;
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, bytes, error);
    if (error) {
        return image.string() + ": " + error.message();
    }
    const ProcessResult made =
        runProcess("/usr/sbin/mke2fs", {"mke2fs", "-q", "-F", "-t", "ext2", "-m", "0", "-N", "32",
                                        "-O", "^resize_inode", image.string()});
    if (made.exitCode != 0) {
        return failureOf("mke2fs", made);
    }
    const ProcessResult mounted =
        runProcess("/usr/bin/mount", {"mount", "-o", "loop", image.string(), mountPoint_.string()});
    if (mounted.exitCode != 0) {
        return failureOf("mount -o loop", mounted);
    }
    return {};
}

}  // namespace Korvane::Test
