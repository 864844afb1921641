#pragma once
// The trading-day commands that open and read one day of the account the application works on,
// and the day resolver every trading-day command runs first: the working account, its broker clock
// offset, and the trader's day text turned into the day's frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/positions.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day_app {

struct ResolvedDay {
    trading_day::AccountKey key;
    trading_day::DayContext context;
};

// The working account (settings_login is the Settings login, copied under the settings lock), its
// offset (the account's own; the last measured one for the earlier-history account without one),
// and the day: blank means the broker's today; other texts must read as a day ("the day should
// look like 2026-01-31"). Takes the lock for each read; the caller must not hold it.
Result<ResolvedDay> resolve_trading_day(records::SharedDb& shared, std::string_view settings_login,
                                        std::optional<std::string_view> day, std::int64_t now_ms);

// The account the terminal is bound to (app_kv "active_account"), else the earlier-history account.
std::int64_t active_trading_account(records::SharedDb& shared);

// The open positions argument: absent or null is none; otherwise an array of objects whose values
// are all texts (the Expert Advisor's key/value form).
Result<std::vector<trading_day::PositionFields>> positions_argument(const dispatch::Args& args);

struct TradingDayContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<std::string()> settings_login;
    std::function<std::int64_t()> now_ms;
};

// trading_day_open, trading_day_get, trading_day_list, trading_day_facts and trading_day_add_note.
void register_trading_day_commands(dispatch::Dispatcher& dispatcher, TradingDayContext context);

}  // namespace corvane::trading_day_app
