#pragma once
// The bounded queue of events waiting for one window's page: when the page reads too slowly the
// oldest unread events are dropped, so an emitter never waits.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::shell {

inline constexpr std::size_t kWindowEventQueue = 512;

class EventQueue {
public:
    explicit EventQueue(std::size_t capacity = kWindowEventQueue) : capacity_(capacity) {}

    // Returns true when the queue was empty before (the reader may need waking).
    bool push(std::string frame) {
        std::lock_guard lock(mutex_);
        bool was_empty = frames_.empty();
        if (frames_.size() >= capacity_) {
            frames_.pop_front();
            ++dropped_;
        }
        frames_.push_back(std::move(frame));
        return was_empty;
    }

    std::vector<std::string> take_all() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
        frames_.clear();
        return out;
    }

    std::uint64_t dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::deque<std::string> frames_;
    std::uint64_t dropped_ = 0;
};

// One open event stream (a page's GET /events). push never blocks.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void push(std::string frame) = 0;
};

// "event: NAME\ndata: JSON\n\n"
std::string sse_frame(std::string_view name, std::string_view json_text);

}  // namespace corvane::shell
