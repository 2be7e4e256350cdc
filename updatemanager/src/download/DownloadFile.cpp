/*
 * Implements a write-only std::streambuf over a POSIX file descriptor, writing with pwrite at a
 * tracked position and keeping the first errno as a sticky error_code. Open prepares the file at a
 * resume offset, the stream's writes arrive through xsputn and overflow, tellp is answered from
 * position_, and Close reports any failure, including one that only the close reveals. Once an
 * error is held, no further writes are attempted.
 */
#include "updatemanager/src/download/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Korvane::UpdateManager {

DownloadFile::~DownloadFile() {
    Close();
}

bool DownloadFile::Open(const std::filesystem::path& path, std::int64_t offset) {
    Close();
    error_.clear();
    // ENOENT is accepted: a file that does not exist yet needs no removing.
    if (offset == 0 && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail();
        return false;
    }
    // No O_TRUNC, so the bytes before offset survive for a resume; the mode applies only when the
    // file is created.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        fail();
        return false;
    }
    // Only a longer file is cut. Example: 100000 bytes on disk with offset 67232 leaves 67232, and
    // writing continues there.
    if (status.st_size > offset && ::ftruncate(fd_, offset) != 0) {
        fail();
        return false;
    }
    position_ = offset;
    return true;
}

bool DownloadFile::CutAt(std::int64_t size) {
    // Refuses once an error is held; fail keeps that first error rather than the new errno.
    if (fd_ < 0 || error_ || ::ftruncate(fd_, size) != 0) {
        fail();
        return false;
    }
    position_ = size;
    return true;
}

bool DownloadFile::Close() {
    if (fd_ >= 0 && ::close(fd_) != 0 && !error_) {
        // Some file systems report a failed write only here.
        error_ = std::error_code(errno, std::generic_category());
    }
    // The descriptor is forgotten even when close fails, so it is never closed a second time.
    fd_ = -1;
    return !error_;
}

std::streamsize DownloadFile::xsputn(const char* data, std::streamsize count) {
    std::streamsize written = 0;
    while (written < count && fd_ >= 0 && !error_) {
        // pwrite at position_ does not depend on the descriptor's own offset. A short write loops
        // for the rest.
        const ssize_t n = ::pwrite(fd_, data + written, static_cast<std::size_t>(count - written),
                                   static_cast<off_t>(position_));
        // A write interrupted by a signal before moving any byte is simply retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // Setting errno lets fail record ENOSPC instead of whatever errno held before.
                errno = ENOSPC;  // a write that moves nothing has run out of room
            }
            fail();
            break;
        }
        written += n;
        position_ += n;
    }
    // A count short of the request makes the owning ostream set badbit.
    return written;
}

DownloadFile::int_type DownloadFile::overflow(int_type c) {
    // overflow(eof) is a flush request; nothing is buffered here, so it succeeds.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// Only tellp is served: the position of the next byte.
DownloadFile::pos_type DownloadFile::seekoff(off_type offset, std::ios_base::seekdir way,
                                             std::ios_base::openmode which) {
    // tellp arrives as seekoff(0, cur, out) and gets position_. Every other seek answers -1, which
    // streams treat as failure.
    if (offset != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0) {
        return pos_type(off_type(-1));
    }
    return pos_type(off_type(position_));
}

void DownloadFile::fail() {
    if (!error_) {
        // errno is read as it stands, so this must follow the failing call directly.
        error_ = std::error_code(errno, std::generic_category());
    }
}

}  // namespace Korvane::UpdateManager
