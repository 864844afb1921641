#pragma once
// Engine events and the engine's broadcast channel.
//
// The channel keeps the last 512 events. A receiver sees only events sent after it subscribed; one
// that falls more than 512 events behind loses the oldest and is told how many it missed. Sending
// with no receiver drops the event.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/wire/reply.hpp"

namespace corvane::engine {

struct CommandEvent {
    std::string id;
    std::string source;
    std::string wire;
    std::string state;
    std::optional<Reply> ack;
};
struct UnsolicitedEvent {
    Reply ack;
};
struct TickEvent {
    std::string symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<std::string> time;
};
struct RiskEvent {
    std::string code;
    std::string message;
};

using EngineEvent = std::variant<CommandEvent, UnsolicitedEvent, TickEvent, RiskEvent>;

// The "engine-event" JSON text:
//   {"type":"command","id","source","wire","state","ack"}  (ack = reply JSON or null)
//   {"type":"unsolicited","ack"}
//   {"type":"tick","symbol","bid","ask","time"}
//   {"type":"risk","code","message"}
std::string engine_event_json(const EngineEvent& event);

inline constexpr std::size_t kEventChannelSlots = 512;

class EventChannel;

// What a receive gives: an event, the number of events lost to lag (the receiver then continues
// with the oldest kept), nothing yet, or the channel closed.
struct Lagged {
    std::uint64_t missed = 0;
};
struct NoEvent {};
struct ChannelClosed {};
using Received = std::variant<EngineEvent, Lagged, NoEvent, ChannelClosed>;

class EventReceiver {
public:
    EventReceiver() = default;
    // Non-blocking.
    Received try_recv();
    // Waits up to `wait` of real time for an event.
    Received recv_for(std::chrono::milliseconds wait);
    // Total events this receiver lost to lag.
    std::uint64_t lagged_total() const { return lagged_total_; }

private:
    friend class EventChannel;
    EventReceiver(std::shared_ptr<EventChannel> ch, std::uint64_t next)
        : ch_(std::move(ch)), next_(next) {}
    Received take_locked();
    std::shared_ptr<EventChannel> ch_;
    std::uint64_t next_ = 0;
    std::uint64_t lagged_total_ = 0;
};

class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    static std::shared_ptr<EventChannel> create(std::size_t slots = kEventChannelSlots);
    void send(EngineEvent event);
    EventReceiver subscribe();
    // Wakes every receiver; later receives report ChannelClosed once drained.
    void close();

private:
    friend class EventReceiver;
    explicit EventChannel(std::size_t slots) : ring_(slots) {}
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::optional<EngineEvent>> ring_;
    std::uint64_t head_ = 0;  // sequence number of the next event
    bool closed_ = false;
};

}  // namespace corvane::engine
