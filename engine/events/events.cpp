#include "engine/events/events.hpp"

#include "core/json/json.hpp"

namespace corvane::engine {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string opt_number(const std::optional<double>& v) {
    if (!v) return "null";
    return to_json(Json(*v));
}

}  // namespace

std::string engine_event_json(const EngineEvent& event) {
    return std::visit(
        Overload{
            [](const CommandEvent& e) {
                return "{\"type\":\"command\",\"id\":" + json_string_text(e.id) +
                       ",\"source\":" + json_string_text(e.source) +
                       ",\"wire\":" + json_string_text(e.wire) +
                       ",\"state\":" + json_string_text(e.state) +
                       ",\"ack\":" + (e.ack ? reply_json_text(*e.ack) : std::string("null")) + "}";
            },
            [](const UnsolicitedEvent& e) {
                return "{\"type\":\"unsolicited\",\"ack\":" + reply_json_text(e.ack) + "}";
            },
            [](const TickEvent& e) {
                return "{\"type\":\"tick\",\"symbol\":" + json_string_text(e.symbol) +
                       ",\"bid\":" + opt_number(e.bid) + ",\"ask\":" + opt_number(e.ask) +
                       ",\"time\":" + (e.time ? json_string_text(*e.time) : std::string("null")) +
                       "}";
            },
            [](const RiskEvent& e) {
                return "{\"type\":\"risk\",\"code\":" + json_string_text(e.code) +
                       ",\"message\":" + json_string_text(e.message) + "}";
            },
        },
        event);
}

std::shared_ptr<EventChannel> EventChannel::create(std::size_t slots) {
    return std::shared_ptr<EventChannel>(new EventChannel(slots == 0 ? 1 : slots));
}

void EventChannel::send(EngineEvent event) {
    {
        std::lock_guard lk(mu_);
        if (closed_) return;
        ring_[head_ % ring_.size()] = std::move(event);
        ++head_;
    }
    cv_.notify_all();
}

EventReceiver EventChannel::subscribe() {
    std::lock_guard lk(mu_);
    return EventReceiver(shared_from_this(), head_);
}

void EventChannel::close() {
    {
        std::lock_guard lk(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

Received EventReceiver::take_locked() {
    auto& c = *ch_;
    std::uint64_t oldest = c.head_ > c.ring_.size() ? c.head_ - c.ring_.size() : 0;
    if (next_ < oldest) {
        std::uint64_t missed = oldest - next_;
        next_ = oldest;
        lagged_total_ += missed;
        return Lagged{missed};
    }
    if (next_ < c.head_) {
        EngineEvent e = *c.ring_[next_ % c.ring_.size()];
        ++next_;
        return e;
    }
    if (c.closed_) return ChannelClosed{};
    return NoEvent{};
}

Received EventReceiver::try_recv() {
    if (!ch_) return ChannelClosed{};
    std::lock_guard lk(ch_->mu_);
    return take_locked();
}

Received EventReceiver::recv_for(std::chrono::milliseconds wait) {
    if (!ch_) return ChannelClosed{};
    std::unique_lock lk(ch_->mu_);
    ch_->cv_.wait_for(lk, wait, [&] { return next_ < ch_->head_ || ch_->closed_; });
    return take_locked();
}

}  // namespace corvane::engine
