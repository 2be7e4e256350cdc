#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "updatemanager/src/download/Digest.h"

namespace Korvane::UpdateManager {

// The digests of one file in lower-case hex; "" for one not computed or failed.
struct FileDigests {
    std::string md5;
    std::string sha256;
};

// MD5 and, when asked for, SHA-256 of the same bytes, fed block by block. The SHA-256 runs on a
// thread of its own while the MD5 runs on the caller's, so both together take about as long as
// the slower one alone: a verification pass stays at MD5's speed.
class DigestPair {
public:
    explicit DigestPair(bool withSha256);
    ~DigestPair();
    DigestPair(const DigestPair&) = delete;
    DigestPair& operator=(const DigestPair&) = delete;

    // Returns once both digests have taken the block; false once either has failed.
    bool Update(const void* data, std::size_t size);
    FileDigests Finish();

private:
    void RunSha256();

    Digest md5_{DigestAlgorithm::Md5};
    std::optional<Digest> sha256_;
    bool good_ = true;

    std::mutex mutex_;
    std::condition_variable changed_;
    const void* block_ = nullptr;  // handed to the SHA-256 thread; null once it is done with it
    std::size_t blockSize_ = 0;
    bool sha256Good_ = true;
    bool stopping_ = false;

    std::thread sha256Thread_;  // last: starts once everything above exists
};

}  // namespace Korvane::UpdateManager
