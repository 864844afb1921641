#pragma once
// A blocking lock that lets waiters in strictly in arrival order. The engine's order lock: checked
// trade requests hold it from their first check to their outcome, and the emergency close holds it
// while it sends. Callers run on worker threads and may hold it across a wait for the Expert
// Advisor.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane::engine {

class FifoLock {
public:
    void lock() {
        std::unique_lock lk(mu_);
        const std::uint64_t ticket = next_++;
        cv_.wait(lk, [&] { return serving_ == ticket; });
    }
    // Takes the lock only when nobody holds it or waits for it.
    bool try_lock() {
        std::lock_guard lk(mu_);
        if (serving_ != next_) return false;
        ++next_;
        return true;
    }
    void unlock() {
        {
            std::lock_guard lk(mu_);
            ++serving_;
        }
        cv_.notify_all();
    }
    // Holders and waiters together (a figure for status and benchmarks).
    std::uint64_t queued() const {
        std::lock_guard lk(mu_);
        return next_ - serving_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace corvane::engine
