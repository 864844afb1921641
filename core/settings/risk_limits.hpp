#pragma once
// The risk limits (`limits` section of settings.json): the engine's current limits as the trader
// set them. Reading checks JSON types only; ranges are the risk manager's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonSink;
}

namespace corvane::settings {

// One trading session: weekdays 1 (Monday) to 7 (Sunday) and local HH:MM times. No defaults:
// an object must hold all three keys.
struct Session {
    std::vector<std::uint32_t> days;
    std::string start;
    std::string end;

    bool operator==(const Session&) const = default;
};

// 25 keys in declaration order (the order of the array form and of the written file).
struct RiskLimits {
    bool trading_halted = false;
    double max_lots = 1.0;
    bool require_stop_loss = true;
    double max_risk_per_trade_pct = 1.0;
    std::uint32_t max_open_positions = 5;
    std::uint32_t max_positions_per_symbol = 2;
    double max_total_lots = 3.0;
    double daily_loss_limit_pct = 3.0;
    bool flatten_on_daily_loss = false;
    std::uint32_t max_trades_per_day = 10;
    std::uint32_t day_reset_hour = 0;
    std::vector<Session> sessions;
    double default_risk_pct = 0.5;
    double max_loss_pct = 10.0;
    bool trail_max_loss = false;
    double weekly_loss_limit_pct = 10.0;
    double max_margin_pct = 30.0;
    double max_notional_x = 5.0;
    double min_stop_spreads = 2.0;
    bool drawdown_ladder = true;
    bool loss_streak_pause = true;
    bool weekend_half_size = true;
    double slippage_buffer_pct = 10.0;
    double max_open_risk_pct = 0.0;
    double max_currency_risk_pct = 0.0;

    bool operator==(const RiskLimits&) const = default;
};

// The defaults of the table (RiskLimits{}), and the same with trading halted: what the start-up
// runs with whenever the limits cannot be taken from the file.
RiskLimits default_risk_limits();
RiskLimits halted_default_limits();

// Text path (messages end " at line L column C") and value path (no position).
Result<RiskLimits> read_risk_limits(std::string_view text);
Result<RiskLimits> read_risk_limits_value(const Json& value);
Result<Session> read_session(std::string_view text);
Result<Session> read_session_value(const Json& value);

// Written form (keys in declaration order) and the Json value form.
void write_risk_limits(JsonSink& out, const RiskLimits& limits);
std::string risk_limits_to_text(const RiskLimits& limits, bool pretty = false);
Json risk_limits_to_value(const RiskLimits& limits);

}  // namespace corvane::settings
