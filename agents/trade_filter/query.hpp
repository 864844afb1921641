#pragma once
// The trade filter run: one TradeFilter against the records database, returning the closed trades
// it selects. Two stages: every condition the database can decide becomes one clause of a WHERE
// over `closed_trades t` with numbered parameters (?1, ?2, ... in the order added); the conditions
// that need computed values (origin, net result and outcome, session, strategy attribution,
// playbook compliance and review, R) are applied row by row afterwards, with notes on trades left
// out for lack of data.
//
// Only fixed texts, our own placeholder numbers and the constant 1 are written into the SQL; every
// value is bound.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/journal/adherence.hpp"
#include "agents/journal/categories.hpp"
#include "agents/performance/trades.hpp"
#include "agents/trade_filter/filter.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sql_text.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_filter {

struct TradeFilterContext {
    // The broker clock's offset from UTC for the whole application (app_kv broker_offset_s); used
    // for sessions only when there is no per-account map.
    std::optional<std::int64_t> broker_offset_s;
    // Account id -> offset_s of every account that has one; the application always passes it.
    std::optional<std::map<std::int64_t, std::int64_t>> account_offsets;
    // The legacy account's login (the settings' trading_account), for day-scoped categories.
    std::string legacy_login;
    // When present, only trades of these accounts; an empty list matches nothing.
    std::optional<std::vector<std::int64_t>> account_ids;
    // Reference time for relative periods, on the broker's clock.
    std::int64_t now_ms = 0;
};

// The SQL stage: the WHERE text and its parameters (in placeholder order).
struct FilterSql {
    std::optional<PeriodWindow> window;
    std::string where;
    std::vector<sql::SqlValue> params;
};

struct FilteredTrades {
    std::optional<PeriodWindow> window;
    std::vector<performance::TradeRow> trades;  // newest close first, ties by the higher id
    std::vector<std::string> notes;
    std::map<std::int64_t, std::string> origins;                  // trade id -> origin code
    std::map<std::int64_t, journal::TradePlaybookLink> reviews;  // linked trades only
};

// Normalises and validates a copy, resolves the period and builds the WHERE. Errors: validation,
// period, and a single-choice category asked for "all of" several values.
Result<FilterSql> trade_filter_sql(records::SharedDb& shared, const TradeFilter& filter,
                                   const TradeFilterContext& context);

// The whole run. Beyond trade_filter_sql's errors, a database error of the trade query or of the
// strategy attribution index ends the run: a broken database never reads as "no trades".
Result<FilteredTrades> trade_filter_where(records::SharedDb& shared, const TradeFilter& filter,
                                          const TradeFilterContext& context);

// The check the run and a preset save share: the first condition whose category is found, takes one
// value per record and asks for "all of" two or more values gives its sentence.
std::optional<std::string> all_of_single_choice(const std::vector<journal::JournalCategory>& categories,
                                                const TradeFilter& filter);

// The application's context: offsets from app_kv and trading_accounts, the legacy login, the
// chosen accounts (none = all) and now = utc_now_ms plus the global offset when known.
TradeFilterContext build_filter_context(records::SharedDb& shared, std::string legacy_login,
                                        std::optional<std::vector<std::int64_t>> account_ids, std::int64_t utc_now_ms);

}  // namespace corvane::trade_filter
