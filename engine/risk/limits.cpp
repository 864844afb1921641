#include "engine/risk/limits.hpp"

#include <cmath>

#include <date/tz.h>
#include <fmt/format.h>

#include "engine/risk/risk_text.hpp"
#include "engine/state/day_state.hpp"

namespace corvane::risk {

namespace {

bool non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// "%H:%M": one or two digits each, hour 0-23, minute 0-59, nothing else.
std::optional<int> parse_hh_mm(std::string_view s) {
    auto digits = [&](std::size_t& i, int& out) {
        std::size_t start = i;
        out = 0;
        while (i < s.size() && i - start < 2 && s[i] >= '0' && s[i] <= '9') {
            out = out * 10 + (s[i] - '0');
            ++i;
        }
        return i > start;
    };
    std::size_t i = 0;
    int h = 0, m = 0;
    if (!digits(i, h)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!digits(i, m)) return std::nullopt;
    if (i != s.size() || h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

struct LocalMoment {
    unsigned weekday = 1;  // 1 = Monday ... 7 = Sunday
    int minute_of_day = 0;
    int second_of_minute = 0;
};

std::optional<LocalMoment> local_moment(std::int64_t ms, const date::time_zone* zone) {
    try {
        if (!zone) zone = local_zone();
        if (!zone) return std::nullopt;
        date::sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds{ms}};
        auto local = date::make_zoned(zone, t).get_local_time();
        auto day = date::floor<date::days>(local);
        auto since = std::chrono::duration_cast<std::chrono::seconds>(local - day).count();
        LocalMoment m;
        m.weekday = date::weekday{day}.iso_encoding();
        m.minute_of_day = static_cast<int>(since / 60);
        m.second_of_minute = static_cast<int>(since % 60);
        return m;
    } catch (...) {
        return std::nullopt;
    }
}

bool has_day(const Session& s, unsigned day) {
    for (auto d : s.days) {
        if (d == day) return true;
    }
    return false;
}

}  // namespace

std::expected<SessionTimes, std::string> validate_session(const Session& s) {
    if (s.days.empty()) return std::unexpected(std::string("days must be 1 (Mon) to 7 (Sun)"));
    for (auto d : s.days) {
        if (d < 1 || d > 7) return std::unexpected(std::string("days must be 1 (Mon) to 7 (Sun)"));
    }
    auto start = parse_hh_mm(trim_ws(s.start));
    if (!start) return std::unexpected(fmt::format("bad time `{}` (use HH:MM)", s.start));
    auto end = parse_hh_mm(trim_ws(s.end));
    if (!end) return std::unexpected(fmt::format("bad time `{}` (use HH:MM)", s.end));
    return SessionTimes{*start, *end};
}

std::optional<SessionClock> session_clock(std::int64_t now_ms, const date::time_zone* zone) {
    auto now = local_moment(now_ms, zone);
    auto yesterday = local_moment(now_ms - 86'400'000LL, zone);
    if (!now || !yesterday) return std::nullopt;
    return SessionClock{now->weekday, yesterday->weekday, now->minute_of_day};
}

bool session_contains_at(const Session& s, const SessionClock& clock) {
    auto times = validate_session(s);
    if (!times) return false;
    const int start = times->start_minute;
    const int end = times->end_minute;
    const int minute = clock.minute_of_day;
    if (start == end) return has_day(s, clock.weekday);
    if (start < end) return has_day(s, clock.weekday) && minute >= start && minute < end;
    return (has_day(s, clock.weekday) && minute >= start) || (has_day(s, clock.yesterday_weekday) && minute < end);
}

bool session_contains(const Session& s, std::int64_t now_ms, const date::time_zone* zone) {
    auto clock = session_clock(now_ms, zone);
    return clock && session_contains_at(s, *clock);
}

std::optional<std::string> validate_risk_limits(const RiskLimits& l) {
    if (!(std::isfinite(l.max_lots) && l.max_lots > 0.0)) return "max lots must be > 0";
    struct Field {
        double v;
        std::string_view label;
    };
    const Field before_slippage[] = {{l.max_risk_per_trade_pct, "max risk per trade"},
                                     {l.max_total_lots, "max total lots"},
                                     {l.daily_loss_limit_pct, "daily loss limit"},
                                     {l.default_risk_pct, "sizing risk"},
                                     {l.max_loss_pct, "maximum loss"},
                                     {l.weekly_loss_limit_pct, "weekly loss limit"},
                                     {l.max_margin_pct, "margin cap"},
                                     {l.max_notional_x, "notional cap"},
                                     {l.min_stop_spreads, "stop floor"},
                                     {l.slippage_buffer_pct, "slippage buffer"}};
    for (const auto& f : before_slippage) {
        if (!non_negative(f.v)) return fmt::format("{} must be a number >= 0", f.label);
    }
    if (l.slippage_buffer_pct > 100.0) return "the slippage buffer must be 0-100%";
    const Field stop_risk[] = {{l.max_open_risk_pct, "risk across open trades"},
                               {l.max_currency_risk_pct, "risk per currency direction"}};
    for (const auto& f : stop_risk) {
        if (!non_negative(f.v)) return fmt::format("{} must be a number >= 0", f.label);
    }
    if (l.max_open_risk_pct > 100.0 || l.max_currency_risk_pct > 100.0) {
        return "the stop-risk limits must be 0-100% of equity";
    }
    for (double v : {l.max_risk_per_trade_pct, l.daily_loss_limit_pct, l.default_risk_pct, l.max_loss_pct,
                     l.weekly_loss_limit_pct, l.max_margin_pct}) {
        if (v > 100.0) return "percentages must be <= 100";
    }
    if (l.default_risk_pct > 5.0) return "the sizing risk must be 5% or less; the research supports 0.25-1%";
    if (l.day_reset_hour >= 24) return "day reset hour must be 0-23";
    for (std::size_t i = 0; i < l.sessions.size(); ++i) {
        auto v = validate_session(l.sessions[i]);
        if (!v) return fmt::format("session {}: {}", i + 1, v.error());
    }
    return std::nullopt;
}

std::optional<std::string> engine_set_risk_limits(engine::Engine& engine, const RiskLimits& limits) {
    if (auto problem = validate_risk_limits(limits)) return problem;
    engine::engine_set_risk_limits(engine, limits);
    return std::nullopt;
}

StartupLimits startup_risk_limits(const RiskLimits& stored) {
    auto problem = validate_risk_limits(stored);
    if (!problem) return StartupLimits{stored, std::nullopt};
    RiskLimits defaults{};
    defaults.trading_halted = true;
    return StartupLimits{defaults, problem};
}

std::string invalid_limits_warning(const std::string& problem) {
    return fmt::format("risk settings invalid ({}); using defaults", problem);
}

void publish_invalid_limits_alert(const engine::Engine& engine, const std::string& problem) {
    engine::publish_risk_event(engine, "TRADING_HALTED", invalid_limits_alert(problem));
}

std::string invalid_limits_alert(const std::string& problem) {
    return fmt::format(
        "The saved risk limits are invalid ({}), so the app runs on the default limits with trading "
        "halted. Check the limits under Risk limits and save them, then switch trading back on.",
        problem);
}

}  // namespace corvane::risk
