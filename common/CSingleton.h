#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// One process-wide instance of T, created on first use. T derives from CSingleton<T>.
// instance() is safe from any thread; destroyInstance() must not race with users of the
// instance (the process entry calls it once, at its end).
template <typename T>
class CSingleton {
public:
    virtual ~CSingleton() = default;

    static T* instance() {
        if (created_.load(std::memory_order_acquire)) {
            return instance_.get();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!created_.load(std::memory_order_relaxed)) {
            instance_ = std::make_unique<T>();
            created_.store(true, std::memory_order_release);
        }
        return instance_.get();
    }

    static void destroyInstance() {
        if (!created_.load(std::memory_order_acquire)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (created_.load(std::memory_order_relaxed)) {
            created_.store(false, std::memory_order_release);
            instance_.reset();
        }
    }

private:
    // Deleted at process exit when still held.
    static inline std::unique_ptr<T> instance_;
    static inline std::mutex mutex_;
    static inline std::atomic<bool> created_{false};
};
