#pragma once
// The risk monitor: one tick every 5 seconds while the Expert Advisor is online. A tick asks for
// the account figures (the reply intake moves the halts), starts an emergency close when the daily
// loss limit (with flatten_on_daily_loss) or a challenge's auto-flatten asks for one, advances the
// emergency close, follows up orders MetaTrader accepted without filling them, runs the stop guard
// and, at most once a minute, reports positions without a stop loss.
//
// Every command of the monitor goes through engine_send (no risk rule stops its own requests and
// closes) with the source "risk", and the tick awaits each one before the next, so the monitor
// keeps at most one command of its own in the queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/clock.hpp"
#include "engine/state/emergency.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::engine {

class Engine;

// The steps of a tick that live in their own modules; an empty one is skipped.
struct MonitorSteps {
    // Advances the account's emergency close by one step; handed a record the tick just started.
    std::function<void(Engine&, std::optional<Emergency>)> emergency_step;
    std::function<void(Engine&)> stop_guard;
};

// One pass; nothing it meets is an error to its caller.
// `stop` ends the waits of the tick's own commands early (application shutdown).
void risk_monitor_tick(Engine& engine, const MonitorSteps& steps, std::stop_token stop = {});

// Runs ticks on a fixed schedule (first one at once) until `stop` is requested. Ticks never
// overlap; ticks that fell due while one ran long run back to back until the schedule caught up.
// `sleep(d)` waits d (cancellable) and answers false when the wait was cancelled.
void risk_monitor_run(Engine& engine, const MonitorSteps& steps, std::chrono::milliseconds period,
                      std::stop_token stop, const std::function<bool(std::chrono::nanoseconds)>& sleep);

inline constexpr std::chrono::milliseconds kMonitorPeriod{5000};

// The schedule itself: `tick` first at once, then every `period` on the clock's steady time.
void run_on_schedule(const Clock& clock, std::chrono::milliseconds period, std::stop_token stop,
                     const std::function<bool(std::chrono::nanoseconds)>& sleep, const std::function<void()>& tick);

// The daily-loss flatten: starts the emergency close once per trading day when the daily loss
// limit halted it and flatten_on_daily_loss is on.
std::optional<Emergency> daily_flatten_check(Engine& engine);
// The challenge's auto-flatten: starts the emergency close once per challenge day when today's
// loss reached auto_flatten_pct of the challenge's daily limit.
std::optional<Emergency> challenge_flatten_check(Engine& engine);

// Placed-order follow-up: asks for the lists the reply intake needs and gives up on orders that
// two complete lists and the recent history did not show (state "unknown", PLACED_NOT_FOUND).
void placed_followup(Engine& engine, std::stop_token stop = {});
// The symbol field of a wire line (between the first and second "|"), nothing without a "|".
std::optional<std::string_view> wire_symbol(std::string_view wire);

struct NoStopPosition {
    std::string type;
    std::int64_t ticket = 0;
    std::string symbol;
};
// Market rows ("BUY"/"SELL") without a usable stop and with a readable ticket above 0.
std::vector<NoStopPosition> positions_without_stop(const std::vector<FieldMap>& rows);
// Once a minute at most: one UNPROTECTED_ANY alert per position without a stop that is not under
// a protection check and was not reported before (remembered in no_stop_told).
void report_positions_without_stop(Engine& engine, std::stop_token stop = {});

}  // namespace corvane::engine
