#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "updatemanager/src/download/DigestPair.h"

namespace Korvane::UpdateManager {

// The MD5 (and SHA-256 when asked for) of a file that is being written, computed on a thread of its
// own that reads the file behind the writer: the transfer never waits for the digest, and once the
// last byte is written only the digest's end remains. Reading the file back, rather than hashing
// the writer's buffers, sums exactly what is on disk, a resumed file's kept prefix included.
//
//     TrailingChecksum sum(path, offset, withSha256);  // bytes before offset are final
//     ... after every write: sum.Advance(file.position());
//     sum.Finish(size)                     // the digests of the first size bytes
//
// Threads: the writer calls Advance and Finish; the destructor stops the reader and waits for it.
class TrailingChecksum {
public:
    TrailingChecksum(std::filesystem::path path, std::int64_t written, bool withSha256 = false);
    ~TrailingChecksum();
    TrailingChecksum(const TrailingChecksum&) = delete;
    TrailingChecksum& operator=(const TrailingChecksum&) = delete;

    // The bytes before end are written for good.
    void Advance(std::int64_t end);
    // Waits until the first size bytes are summed and answers their digests; both "" when the
    // file could not be read that far.
    FileDigests Finish(std::int64_t size);

private:
    void Run();

    const std::filesystem::path path_;
    const bool withSha256_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t written_;         // how far the file may be read
    std::int64_t wakeAt_ = 0;      // the reader sleeps until written_ reaches it
    std::int64_t finalSize_ = -1;  // set by Finish
    bool stopping_ = false;
    bool done_ = false;
    FileDigests digests_;

    std::thread reader_;  // last: starts once everything above exists
};

}  // namespace Korvane::UpdateManager
