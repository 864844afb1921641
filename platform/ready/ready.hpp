#pragma once
// The process-wide readiness flag: raised once by the start-up sequence when the application state
// is managed; early tasks (the bridge server) wait for it before they reach that state. It only ever
// goes from false to true.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace corvane::ready {

class ReadyFlag {
public:
    // Raises the flag and wakes every waiter. Calling it again is harmless.
    void mark();
    bool is_ready() const;
    // Blocks until the flag is up. No time limit.
    void wait();
    // Blocks until the flag is up (true) or a stop is requested (false).
    bool wait(std::stop_token stop);
    // Runs fn once the flag is up: at once on the caller's thread when it already is, otherwise on
    // the thread that raises it. For waiters that must not block a thread.
    void when_ready(std::function<void()> fn);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool value_ = false;
    std::vector<std::function<void()>> callbacks_;
};

// The process's flag, created on first use.
ReadyFlag& process_flag();

inline void mark_ready() { process_flag().mark(); }
inline bool is_ready() { return process_flag().is_ready(); }
inline void wait_ready() { process_flag().wait(); }
inline bool wait_ready(std::stop_token stop) { return process_flag().wait(std::move(stop)); }
inline void when_ready(std::function<void()> fn) { process_flag().when_ready(std::move(fn)); }

}  // namespace corvane::ready
