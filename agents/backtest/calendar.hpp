#pragma once
// The economic calendar as the rest of the application reads it: release lines for AI prompts,
// the stored coverage record, whether auto mode may rely on the calendar, and which stored
// releases a refreshed feed no longer lists.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agents/calendar/calendar.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::backtest {

using calendar::CalendarEvent;

struct Coverage {
    std::int64_t fetched_ms = 0;
    std::int64_t covers_to_ms = 0;
    bool operator==(const Coverage&) const = default;
};

// (at_ms, currency, title): one release of `calendar_events`.
using ReleaseKey = std::tuple<std::int64_t, std::string, std::string>;

// "Fri 2025-01-10 13:30 UTC USD Nonfarm Payrolls (High; forecast 180K; previous 227K)" per event,
// joined by line feeds.
std::string calendar_event_lines(const std::vector<CalendarEvent>& events);

// The record from its stored text (object, or a two-element array); none when it does not read.
std::optional<Coverage> read_coverage(std::string_view text);
// The "calendar_coverage" record of app_kv; none when missing, unreadable or on a database error.
std::optional<Coverage> load_calendar_coverage(records::SharedDb& db);

// Why auto mode cannot rely on the calendar now, or none.
std::optional<std::string> calendar_coverage_problem(const std::optional<Coverage>& coverage, std::int64_t now_ms,
                                                     std::uint32_t max_age_hours);

// The rows of "SELECT at_ms, currency, title FROM calendar_events WHERE ..." whose key is not among
// the fresh releases; unreadable rows are skipped.
std::vector<ReleaseKey> stale_calendar_rows(sql::Stmt& rows, const std::set<ReleaseKey>& fresh);

}  // namespace corvane::backtest
