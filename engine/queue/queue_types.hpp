#pragma once
// The in-memory command queue: the pick-up order (oldest first) and the waiting commands by id.
// Guarded by Engine::queue_mu.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/wire/reply.hpp"

namespace corvane::engine {

// One-shot channel that wakes a waiting caller with its reply.
//  - deliver(): hands the reply over when the waiter still listens (false otherwise);
//  - close(): wakes the waiter without a value;
//  - the waiter stops listening when it gives up, and reads the slot once more under the queue
//    lock before reporting no reply, so a reply that raced its deadline is never lost.
class ReplyChannel {
public:
    bool deliver(Reply reply);
    void close();
    bool listening() const;

    // Waiter side.
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Reply> value;
    bool closed = false;
    bool is_listening = true;
};

struct PendingCommand {
    std::shared_ptr<ReplyChannel> reply;  // taken out when refused for a changed account
    std::string wire;
    std::string source;
    bool trade = false;
    std::optional<std::string> account;
    std::chrono::steady_clock::time_point queued_at{};
    std::chrono::milliseconds pickup_limit{10'000};
    bool dispatched = false;
    bool account_changed = false;
};

struct QueueInner {
    std::deque<std::string> order;
    std::map<std::string, PendingCommand, std::less<>> pending;
};

}  // namespace corvane::engine
