#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace Korvane::Test {

// An inheritable descriptor of this process, to see whether a child still holds it.
class OpenMarker {
public:
    explicit OpenMarker(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CREAT, 0600)) {}
    ~OpenMarker() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenMarker(const OpenMarker&) = delete;
    OpenMarker& operator=(const OpenMarker&) = delete;
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace Korvane::Test
