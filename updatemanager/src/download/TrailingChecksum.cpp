/*
 * Hashes a file on a reader thread that follows the writer through the bytes it reports. Advance
 * raises written_ and wakes the reader only once written_ passes wakeAt_. Finish fixes finalSize_
 * and blocks until the reader sets done_. Run hashes outside the lock, so the writer never waits
 * on hashing. It takes the lock again to decide whether to finish. All shared fields live under
 * mutex_, and changed_ signals in both directions.
 */
#include "updatemanager/src/download/TrailingChecksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

// The reader sums this much at a time and is woken no more often: one wake per few chunks.
constexpr std::int64_t kBlockSize = 1 << 20;

}  // namespace

TrailingChecksum::TrailingChecksum(std::filesystem::path path, std::int64_t written,
                                   bool withSha256)
    : path_(std::move(path)),
      withSha256_(withSha256),
      written_(written),
      reader_([this] { Run(); }) {}

TrailingChecksum::~TrailingChecksum() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    reader_.join();
}

void TrailingChecksum::Advance(std::int64_t end) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The max keeps a smaller end from moving the mark back.
        written_ = std::max(written_, end);
        // With 3 MiB summed, wakeAt_ is 4 MiB: an Advance to 3.5 MiB sends no signal, and one to 4
        // MiB does.
        wake = written_ >= wakeAt_;
    }
    if (wake) {
        changed_.notify_one();
    }
}

FileDigests TrailingChecksum::Finish(std::int64_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    finalSize_ = size;
    written_ = std::max(written_, size);
    changed_.notify_one();
    // done_ is set only by the reader, after digests_ is final.
    changed_.wait(lock, [this] { return done_; });
    return digests_;
}

void TrailingChecksum::Run() {
    DigestPair digest(withSha256_);
    std::vector<char> block(static_cast<std::size_t>(kBlockSize));
    // When the open fails, readable stays false and the reader still waits for Finish, then
    // answers empty digests.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    bool readable = fd >= 0;
    std::int64_t summed = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The mark is set under the lock, so Advance compares against the current mark.
        wakeAt_ = summed + kBlockSize;
        changed_.wait(lock, [this] { return stopping_ || finalSize_ >= 0 || written_ >= wakeAt_; });
        if (stopping_) {
            break;
        }
        // After Finish, the reader reads up to the final size, even past a larger written_.
        const std::int64_t end = finalSize_ >= 0 ? finalSize_ : written_;
        lock.unlock();
        while (readable && summed < end) {
            const auto count = static_cast<std::size_t>(std::min(kBlockSize, end - summed));
            const ssize_t n = ::pread(fd, block.data(), count, static_cast<off_t>(summed));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A read of zero bytes, an error other than EINTR or a failing Update stops the
            // reading for good.
            readable = n > 0 && digest.Update(block.data(), static_cast<std::size_t>(n));
            summed += std::max<ssize_t>(n, 0);
        }
        lock.lock();
        // Finish may have come while the lock was free: then the loop reads on to its size.
        if (finalSize_ >= 0 && (summed >= finalSize_ || !readable)) {
            // Digests are kept only when exactly finalSize_ bytes were summed.
            digests_ = readable && summed == finalSize_ ? digest.Finish() : FileDigests();
            done_ = true;
            changed_.notify_one();
            break;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace Korvane::UpdateManager
