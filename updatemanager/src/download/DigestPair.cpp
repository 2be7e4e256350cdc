/*
 * Feeds the same blocks to an MD5 on the calling thread and, when asked, to a SHA-256 on a worker
 * thread. Each block is handed over through block_ under mutex_, and the caller waits until the
 * worker clears it, so the caller's buffer is read by both digests before Update returns. Finish
 * belongs after the last Update; the destructor wakes the worker with stopping_ and joins it.
 */
#include "updatemanager/src/download/DigestPair.h"

namespace Korvane::UpdateManager {

DigestPair::DigestPair(bool withSha256) {
    if (withSha256) {
        sha256_.emplace(DigestAlgorithm::Sha256);
        // Started only after sha256_ exists, so the worker never sees an empty optional.
        sha256Thread_ = std::thread([this] { RunSha256(); });
    }
}

DigestPair::~DigestPair() {
    // Without SHA-256 no thread was started and there is nothing to stop.
    if (!sha256Thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the worker's wait predicate cannot miss it between its check and
        // its sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    sha256Thread_.join();
}

bool DigestPair::Update(const void* data, std::size_t size) {
    if (!good_) {
        return false;
    }
    if (!sha256_) {
        good_ = md5_.Update(data, size);
        return good_;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        block_ = data;
        blockSize_ = size;
    }
    changed_.notify_all();
    // The MD5 of the block is computed while the worker hashes the same bytes.
    const bool md5Good = md5_.Update(data, size);
    std::unique_lock<std::mutex> lock(mutex_);
    // The caller may reuse the buffer only after this, once the worker has cleared block_.
    changed_.wait(lock, [this] { return block_ == nullptr; });
    // One failure on either side makes good_ false for good; every later Update returns false at
    // once.
    good_ = md5Good && sha256Good_;
    return good_;
}

FileDigests DigestPair::Finish() {
    FileDigests digests;
    // After any failure both digests come back "".
    digests.md5 = good_ ? md5_.Finish() : std::string();
    if (sha256_ && good_) {
        digests.sha256 = sha256_->Finish();  // the thread holds no block between updates
    }
    return digests;
}

void DigestPair::RunSha256() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || block_ != nullptr; });
        if (stopping_) {
            return;
        }
        const void* data = block_;
        const std::size_t size = blockSize_;
        // The hash runs without the lock, so the caller can take it and start waiting meanwhile.
        lock.unlock();
        const bool updated = sha256_->Update(data, size);
        lock.lock();
        sha256Good_ = sha256Good_ && updated;
        block_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace Korvane::UpdateManager
