#include "app/alerts/notify_runtime.hpp"

namespace corvane::notify {

std::optional<AlertChannel> alert_channel(std::string_view name) {
    if (name == "telegram") return AlertChannel::telegram;
    if (name == "discord") return AlertChannel::discord;
    return std::nullopt;
}

void Runtime::forget(AlertChannel c) {
    ChannelRuntime& ch = at(c);
    ch.secret.reset();
    ch.stats = DeliveryStats{};
}

std::shared_ptr<RuntimeMutex> make_runtime() { return std::make_shared<RuntimeMutex>("corvane_desktop_lib::notify::Runtime"); }

std::array<DeliveryStats, kChannelCount> delivery_snapshot(RuntimeMutex& runtime) {
    auto guard = runtime.lock();
    return {guard->channels[0].stats, guard->channels[1].stats};
}

void write_delivery(JsonWriter& w, const DeliveryStats& s) {
    w.begin_object()
        .field("last_ok_ms", s.last_ok_ms)
        .field("last_error", s.last_error)
        .field("last_error_ms", s.last_error_ms)
        .field("sent", s.sent)
        .field("failed", s.failed)
        .field("dropped", s.dropped)
        .field("queued", s.queued)
        .end_object();
}

}  // namespace corvane::notify
