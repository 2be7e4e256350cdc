#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace Korvane::UpdateManager {

// The MD5 of a file that is being written, computed on a thread of its own that reads the file
// behind the writer: the transfer never waits for the digest, and once the last byte is written
// only the digest's end remains. Reading the file back, rather than hashing the writer's
// buffers, sums exactly what is on disk, a resumed file's kept prefix included.
//
//     TrailingChecksum sum(path, offset);  // bytes before offset are already final
//     ... after every write: sum.Advance(file.position());
//     sum.Finish(size)                     // the digest of the first size bytes
//
// Threads: the writer calls Advance and Finish; the destructor stops the reader and waits for it.
class TrailingChecksum {
public:
    TrailingChecksum(std::filesystem::path path, std::int64_t written);
    ~TrailingChecksum();
    TrailingChecksum(const TrailingChecksum&) = delete;
    TrailingChecksum& operator=(const TrailingChecksum&) = delete;

    // The bytes before end are written for good.
    void Advance(std::int64_t end);
    // Waits until the first size bytes are summed and answers their MD5 in lower-case hex; ""
    // when the file could not be read that far.
    std::string Finish(std::int64_t size);

private:
    void Run();

    const std::filesystem::path path_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t written_;         // how far the file may be read
    std::int64_t wakeAt_ = 0;      // the reader sleeps until written_ reaches it
    std::int64_t finalSize_ = -1;  // set by Finish
    bool stopping_ = false;
    bool done_ = false;
    std::string checksum_;

    std::thread reader_;  // last: starts once everything above exists
};

}  // namespace Korvane::UpdateManager
