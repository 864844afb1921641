#pragma once
// Small reads around one trading day of one account (the earlier-history account 1 also by its
// legacy login): the latest plan version number, the most recent confirmed lesson before a day,
// finding or opening a day's view, and the list of saved and unrecorded days of a period.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/day_view.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

// The highest plan version of the account's day; none without a row or a plan. The caller holds the
// connection.
Result<std::optional<std::int64_t>> latest_plan_version_number(sql::Db& db, const AccountKey& account,
                                                                std::string_view day);

// (day, lesson) of the most recent day before `day` whose lesson the trader confirmed; none on any
// database error. Takes the lock itself.
std::optional<std::pair<std::string, std::string>> earlier_lesson(records::SharedDb& shared, const AccountKey& account,
                                                                  std::string_view day);

// The day view when the account has a row for the context's day; none otherwise. Creates nothing.
Result<std::optional<TradingDayView>> find_day_view(records::SharedDb& shared, const AccountKey& account,
                                                    const DayContext& ctx);

// Checks the day, creates its row when missing (the lock held for that only) and loads the view.
Result<TradingDayView> open_trading_day(records::SharedDb& shared, const AccountKey& account, const DayContext& ctx,
                                        std::int64_t now_ms);

struct DayListEntry {
    std::int64_t id = 0;
    std::string day;
    std::string status;
    std::uint32_t plan_versions = 0;
    std::uint32_t notes = 0;
    bool has_lesson = false;
    std::optional<std::int64_t> reviewed_ms;  // the newest review's completion, unless it was reopened
    std::uint32_t trades = 0;
    double net = 0;  // 0.01
    bool operator==(const DayListEntry&) const = default;
};

struct UnrecordedDay {
    std::string day;
    std::uint32_t trades = 0;
    double net = 0;
    bool operator==(const UnrecordedDay&) const = default;
};

struct DayList {
    std::string from, to;
    std::vector<DayListEntry> days;        // newest first
    std::vector<UnrecordedDay> unrecorded;  // days with closed trades and no row, newest first
    std::optional<std::string> legacy_hint;
};

inline constexpr std::int64_t kDayListMaxDays = 400;

// The saved and unrecorded days of the account between two day texts (both included, at most 400
// days). Refuses "the day should look like 2026-01-31", "the end date is before the start date" and
// "up to 400 days at a time"; a database error answers its own text. The totals and rows are read
// under one lock hold; the legacy hint after it.
Result<DayList> list_trading_days(records::SharedDb& shared, const AccountKey& account,
                                  std::optional<std::int64_t> offset_s, std::int64_t now_ms, std::string_view from,
                                  std::string_view to);

void write_day_list(JsonWriter& w, const DayList& list);

}  // namespace corvane::trading_day
