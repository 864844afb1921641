#include "engine/risk/order_check.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::risk {

namespace {

bool bad_level(const std::optional<double>& v) { return v && (!std::isfinite(*v) || *v < 0.0); }

Verdict check_modify(const engine::cmd::Modify& m, const RiskLimits& limits) {
    if (bad_level(m.stop_loss) || bad_level(m.take_profit)) {
        return refuse("INVALID_LEVEL", "a stop or target must be a price of 0 or more");
    }
    if (limits.require_stop_loss && m.stop_loss && *m.stop_loss < 0.00001) {
        return refuse("STOP_LOSS_REQUIRED", "removing the stop loss is not allowed");
    }
    return std::nullopt;
}

Verdict check_order(const engine::cmd::Order& o, const RiskLimits& limits, const TodayFlags& today,
                    const AccountFlags& account, const std::vector<Blackout>& blackouts,
                    std::int64_t now_ms, const date::time_zone* zone) {
    if (limits.trading_halted) return refuse("TRADING_HALTED", "trading is halted");
    if (today.loss_halted) {
        return refuse("DAILY_LOSS_LIMIT", "daily loss limit reached; new orders stop until the next trading day");
    }
    if (account.max_loss_halted) {
        return refuse("MAX_LOSS_LIMIT", "maximum loss reached; acknowledge it under Risk limits before trading again");
    }
    if (account.weekly_halted) {
        return refuse("WEEKLY_LOSS_LIMIT", "weekly loss limit reached; new orders stop until next week");
    }
    if (account.paused_until_ms && *account.paused_until_ms > now_ms) {
        const std::string reason = account.pause_reason.empty() ? "a run of losing trades" : account.pause_reason;
        return refuse("LOSS_STREAK_PAUSE",
                      fmt::format("paused after {}; new orders resume {}", reason,
                                  local_time_text(*account.paused_until_ms, zone, "%a %H:%M")));
    }
    if (trim_ws(o.symbol).empty()) return refuse("SYMBOL_REQUIRED", "symbol is empty");
    if (!std::isfinite(o.lots) || o.lots <= 0.0) return refuse("INVALID_LOTS", "lot size must be > 0");
    if (o.lots > limits.max_lots + kEps) {
        return refuse("LOTS_ABOVE_LIMIT",
                      fmt::format("{} lots is above the {} lot limit", plain_number(o.lots), plain_number(limits.max_lots)));
    }
    if (limits.require_stop_loss && o.sl_points == 0) return refuse("STOP_LOSS_REQUIRED", "orders must have a stop loss");
    if (limits.max_trades_per_day != 0 && today.trades_today >= limits.max_trades_per_day) {
        return refuse("MAX_TRADES_PER_DAY", fmt::format("{} orders already today (limit {})", today.trades_today,
                                                        limits.max_trades_per_day));
    }
    if (!limits.sessions.empty()) {
        bool inside = false;
        if (auto clock = session_clock(now_ms, zone)) {
            for (const auto& s : limits.sessions) {
                if (session_contains_at(s, *clock)) {
                    inside = true;
                    break;
                }
            }
        }
        if (!inside) return refuse("OUTSIDE_SESSION", "outside your trading sessions");
    }
    const std::string upper = text::to_upper_ascii(o.symbol);
    for (const auto& b : blackouts) {
        if (blackout_covers_upper(b, upper, now_ms)) {
            return refuse("NEWS_BLACKOUT", fmt::format("{} (until {})", b.reason.empty() ? "news blackout" : b.reason,
                                                       local_time_text(b.end_ms, zone, "%H:%M")));
        }
    }
    return std::nullopt;
}

}  // namespace

TodayFlags today_flags(const engine::TodayState& today) { return TodayFlags{today.trades_today, today.loss_halted}; }

AccountFlags account_flags(const engine::AccountState& state) {
    return AccountFlags{state.max_loss_halted, state.weekly_halted, state.paused_until_ms, state.pause_reason};
}

Verdict check_new_order(const EngineCommand& request, const RiskLimits& limits, const TodayFlags& today,
                        const AccountFlags& account, const std::vector<Blackout>& blackouts,
                        std::int64_t now_ms, const date::time_zone* zone) {
    if (const auto* m = std::get_if<engine::cmd::Modify>(&request)) return check_modify(*m, limits);
    if (const auto* o = std::get_if<engine::cmd::Order>(&request)) {
        return check_order(*o, limits, today, account, blackouts, now_ms, zone);
    }
    return std::nullopt;
}

}  // namespace corvane::risk
