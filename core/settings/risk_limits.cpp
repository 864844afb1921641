#include "core/settings/risk_limits.hpp"

#include "core/settings/sections_io.hpp"

namespace corvane::json_io {
using corvane::settings::Session;

template <>
struct RecordDef<Session> {
    static constexpr std::string_view name = "Session";
    static Session defaults() { return Session{}; }
    static std::span<const FieldDef<Session>> fields() {
        static const FieldDef<Session> f[] = {
            CORVANE_FIELD_REQUIRED(Session, days),
            CORVANE_FIELD_REQUIRED(Session, start),
            CORVANE_FIELD_REQUIRED(Session, end),
        };
        return f;
    }
};

template <>
struct RecordDef<RiskLimits> {
    static constexpr std::string_view name = "RiskLimits";
    static RiskLimits defaults() { return RiskLimits{}; }
    static std::span<const FieldDef<RiskLimits>> fields() {
        static const FieldDef<RiskLimits> f[] = {
            CORVANE_FIELD(RiskLimits, trading_halted),
            CORVANE_FIELD(RiskLimits, max_lots),
            CORVANE_FIELD(RiskLimits, require_stop_loss),
            CORVANE_FIELD(RiskLimits, max_risk_per_trade_pct),
            CORVANE_FIELD(RiskLimits, max_open_positions),
            CORVANE_FIELD(RiskLimits, max_positions_per_symbol),
            CORVANE_FIELD(RiskLimits, max_total_lots),
            CORVANE_FIELD(RiskLimits, daily_loss_limit_pct),
            CORVANE_FIELD(RiskLimits, flatten_on_daily_loss),
            CORVANE_FIELD(RiskLimits, max_trades_per_day),
            CORVANE_FIELD(RiskLimits, day_reset_hour),
            CORVANE_FIELD(RiskLimits, sessions),
            CORVANE_FIELD(RiskLimits, default_risk_pct),
            CORVANE_FIELD(RiskLimits, max_loss_pct),
            CORVANE_FIELD(RiskLimits, trail_max_loss),
            CORVANE_FIELD(RiskLimits, weekly_loss_limit_pct),
            CORVANE_FIELD(RiskLimits, max_margin_pct),
            CORVANE_FIELD(RiskLimits, max_notional_x),
            CORVANE_FIELD(RiskLimits, min_stop_spreads),
            CORVANE_FIELD(RiskLimits, drawdown_ladder),
            CORVANE_FIELD(RiskLimits, loss_streak_pause),
            CORVANE_FIELD(RiskLimits, weekend_half_size),
            CORVANE_FIELD(RiskLimits, slippage_buffer_pct),
            CORVANE_FIELD(RiskLimits, max_open_risk_pct),
            CORVANE_FIELD(RiskLimits, max_currency_risk_pct),
        };
        return f;
    }
};

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(RiskLimits)

namespace corvane::settings {

RiskLimits default_risk_limits() { return RiskLimits{}; }

RiskLimits halted_default_limits() {
    RiskLimits l;
    l.trading_halted = true;
    return l;
}

Result<RiskLimits> read_risk_limits(std::string_view text) { return io::read_text<RiskLimits>(text); }
Result<RiskLimits> read_risk_limits_value(const Json& value) { return io::read_value<RiskLimits>(value); }
Result<Session> read_session(std::string_view text) { return io::read_text<Session>(text); }
Result<Session> read_session_value(const Json& value) { return io::read_value<Session>(value); }

void write_risk_limits(JsonSink& out, const RiskLimits& limits) { io::write_record(out, limits); }
std::string risk_limits_to_text(const RiskLimits& limits, bool pretty) { return io::write_text(limits, pretty); }
Json risk_limits_to_value(const RiskLimits& limits) { return io::write_value(limits); }

}  // namespace corvane::settings
