#pragma once
// Building the engine at start-up: commands the last run left in flight get a final state (queued
// ones expired, dispatched ones unknown, never sent again), and the positions already reported
// without a stop are pruned to 90 days and loaded. Nothing here talks to MetaTrader, and no step
// can make construction fail: failures are logged.
#include <memory>
#include <optional>
#include <string>

#include "core/time/clock.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {

inline constexpr std::string_view kRestartExpiredAck =
    "APP_RESTARTED: the app stopped before the EA picked it up; never sent";
inline constexpr std::string_view kRestartUnknownAck =
    "APP_RESTARTED: the EA took it but the app stopped before its reply; check MetaTrader";

struct RecoveryCounts {
    int expired = 0;
    int unknown = 0;
};

// Marks the commands left in flight, in one transaction; nothing stays changed on failure.
Result<RecoveryCounts> recover_in_flight(sql::Db& db, std::int64_t now_ms);

// Constructs the engine with the recovery above and the told-positions load.
std::shared_ptr<Engine> make_engine(sql::Db db, EngineDurations durations = {},
                                    std::shared_ptr<Clock> clock = nullptr,
                                    std::string zone = {});

}  // namespace corvane::engine
