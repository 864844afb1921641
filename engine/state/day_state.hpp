#pragma once
// The trading day (it begins at the day-reset hour on the computer's local clock) and the daily
// loss state: the day tracker, its daily_state rows, the daily loss rule, today's view and the
// clearing of the loss halt. Also the week key and the account risk state with its weekly and
// maximum-loss halts and pause, and the risk state report.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result/result.hpp"
#include "core/settings/risk_limits.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {

struct TradingDay {
    std::int64_t start_ms = 0;  // when the current trading day began
    std::string key;            // "%Y-%m-%d" of the date it began on
    std::string week;           // "%G-W%V" of that date
};

// The trading day holding now_ms in the zone (empty = the computer's local zone). A reset time
// the clock repeats resolves to the earlier instant; one it skips gives now_ms itself (the key
// keeps its normal date).
TradingDay trading_day(std::int64_t now_ms, std::uint32_t reset_hour, const std::string& zone);
// "%G-W%V" of a date.
std::string iso_week_key(int year, int month, int day);

struct TodayState {
    std::string day;
    std::optional<double> start_equity;
    std::optional<double> equity;
    bool loss_halted = false;
    std::uint32_t trades_today = 0;

    bool operator==(const TodayState&) const = default;
};
std::string today_state_json(const TodayState& s);

// A copy of the engine's current limits.
settings::RiskLimits engine_risk_limits(const Engine& engine);
void engine_set_risk_limits(Engine& engine, settings::RiskLimits limits);

// Brings the locked tracker up to the current day and the given account.
Status sync_day_tracker(Engine& engine, DayTracker& tracker, std::uint32_t reset_hour,
                        const std::string& account);
Result<TodayState> today_state(Engine& engine);
// The daily loss rule for one account snapshot (nothing for an empty account or a non-finite
// equity). Failures are logged.
void record_daily_equity(Engine& engine, const std::string& account, double equity);
// Re-bases today at the latest equity and lifts the loss halt. Errors are the database text.
Status clear_loss_halt(Engine& engine);
Status save_daily_state(sql::Db& db, const std::string& day, const std::string& account,
                        double start_equity, bool loss_halted);

// Account state rows.
Result<std::optional<AccountState>> load_account_state(sql::Db& db, const std::string& account);
Status save_account_state(sql::Db& db, const AccountState& state);
// The weekly and maximum-loss rules and pause expiry for one account snapshot (account not empty,
// equity finite and above 0; margin when it read as a finite number of at least 0).
void record_account_equity(Engine& engine, const std::string& account, double equity,
                           std::optional<double> margin);
// Why new entries are blocked by the account state, or nothing.
std::optional<std::string> account_block_reason(const AccountState& state, std::int64_t now_ms);
// Re-bases the maximum loss at the latest equity and lifts its halt.
Status acknowledge_max_loss_state(Engine& engine);

// The account state with its report fields (drawdown, multiplier, sizing risk, weekend cut).
AccountState risk_state(Engine& engine);
std::string risk_state_json(const AccountState& s);

}  // namespace corvane::engine
