#pragma once
// One broker day of one account as the trading-day screen shows it: the stored day with its plan
// versions (with a fresh verdict on whether each was written after trading had begun), notes,
// reviews, confirmed lesson, status and latest AI summary; the account's label; the day's clock
// frame; the six planning questions; and the day's category values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/journal/assignments.hpp"
#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reviews.hpp"
#include "agents/trading_day/plan_commit.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

struct DayNote {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string phase;  // "prepare", "trade" or "review"
    std::string text;
    bool operator==(const DayNote&) const = default;
};

struct DayLesson {
    std::string text;
    std::int64_t confirmed_ms = 0;
    bool operator==(const DayLesson&) const = default;
};

// A plan version as the day shows it: written_after_trading is the stored verdict raised by a
// fresh one from the day's trades ("no" < "unknown" < "yes"); the stored row is not changed.
struct DayPlanView {
    DayPlanVersion stored;
    std::string written_after_trading;
};

// The stored day.
struct TradingDayRow {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string account;  // the row's legacy login
    std::string day;
    std::optional<std::int64_t> offset_s;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    std::vector<DayPlanView> plans;
    std::vector<DayNote> notes;
    std::vector<DayReview> reviews;
    std::optional<DayLesson> lesson;
    std::string status;
    std::optional<DaySummary> summary;
};

struct TradingDayView {
    TradingDayRow record;
    std::string account_label;  // empty when the account is gone
    DayContext context;
    std::vector<std::string> prompts;
    std::vector<journal::CategorySelection> categories;
};

// The six planning questions.
const std::vector<std::string>& planning_prompts();

// "no" < "unknown" < "yes"; any other text counts as "no".
std::string stronger_timing(const std::string& stored, const std::string& fresh);

// Take the lock themselves; the caller must not hold it. Errors are the database's or the trade
// query's text; a day id without a row is the no-rows error.
Result<TradingDayRow> load_trading_day_row(records::SharedDb& shared, std::int64_t day_id, const DayContext& ctx);
Result<TradingDayView> load_trading_day(records::SharedDb& shared, std::int64_t day_id, const DayContext& ctx);

void write_trading_day_row(JsonWriter& w, const TradingDayRow& row);
void write_trading_day_view(JsonWriter& w, const TradingDayView& view);
std::string trading_day_view_json(const TradingDayView& view);

}  // namespace corvane::trading_day
