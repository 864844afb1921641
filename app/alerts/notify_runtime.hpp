#pragma once
// The alert sender's in-memory state: per chat channel its delivery record and its cached
// credential, behind one lock of its own (never held together with the settings lock). Nothing of
// it is stored: it starts empty at every start and a channel's part is reset when it is
// disconnected.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "platform/sync/recovering_mutex.hpp"

namespace corvane::notify {

// The two chat channels, always handled in this index order.
enum class AlertChannel : std::size_t { telegram = 0, discord = 1 };
inline constexpr std::size_t kChannelCount = 2;

// "telegram" / "discord" exactly; anything else has no channel.
std::optional<AlertChannel> alert_channel(std::string_view name);

// One channel's delivery record since start.
struct DeliveryStats {
    std::optional<std::int64_t> last_ok_ms;
    std::optional<std::string> last_error;
    std::optional<std::int64_t> last_error_ms;
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    std::uint64_t dropped = 0;
    // Always 0 in the runtime; a status snapshot fills it from the channel's queue.
    std::uint64_t queued = 0;
    bool operator==(const DeliveryStats&) const = default;
};

struct ChannelRuntime {
    DeliveryStats stats;
    // The bot token or webhook address once loaded; none until then.
    std::optional<std::string> secret;
};

struct Runtime {
    std::array<ChannelRuntime, kChannelCount> channels;

    ChannelRuntime& at(AlertChannel c) { return channels[static_cast<std::size_t>(c)]; }
    const ChannelRuntime& at(AlertChannel c) const { return channels[static_cast<std::size_t>(c)]; }
    // Drops the cached credential and resets the delivery record (no last success or error,
    // counters zero).
    void forget(AlertChannel c);
};

using RuntimeMutex = sync::RecoveringMutex<Runtime>;
std::shared_ptr<RuntimeMutex> make_runtime();

// Both channels' delivery records, copied under the runtime lock.
std::array<DeliveryStats, kChannelCount> delivery_snapshot(RuntimeMutex& runtime);

// The delivery record as an object with its members in order: last_ok_ms, last_error,
// last_error_ms, sent, failed, dropped, queued.
void write_delivery(JsonWriter& w, const DeliveryStats& stats);

}  // namespace corvane::notify
