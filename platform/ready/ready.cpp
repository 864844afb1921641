#include "platform/ready/ready.hpp"

namespace corvane::ready {

void ReadyFlag::mark() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        value_ = true;
        callbacks.swap(callbacks_);
    }
    changed_.notify_all();
    for (auto& cb : callbacks) cb();
}

bool ReadyFlag::is_ready() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void ReadyFlag::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_; });
}

bool ReadyFlag::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return value_; });
}

void ReadyFlag::when_ready(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!value_) {
            callbacks_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

ReadyFlag& process_flag() {
    static ReadyFlag flag;  // created exactly once, even when the first users race
    return flag;
}

}  // namespace corvane::ready
