#pragma once
// What the code desks (trend desk, trend portfolio) read before they run: their own open ideas,
// positions exited recently and why, the broker clock offset and the high-impact calendar; and two
// small texts they write.
//
// Each read has a never-failing form for texts (a database error logs one warning and reads as
// nothing) and a checked form for gates, which must not trade into a release or repeat an idea
// because a table could not be read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/calendar/calendar.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::brief {

inline constexpr std::string_view kTrendDeskModel = "trend desk (code)";
inline constexpr std::string_view kTrendPortfolioModel = "trend portfolio (code)";

struct RecentExit {
    std::string symbol;
    std::string note;
    std::int64_t at_ms = 0;  // computer clock
    bool from_close_proposal = false;
    bool operator==(const RecentExit&) const = default;
};

struct TrendContext {
    std::optional<std::int64_t> offset_s;
    std::vector<RecentExit> exits;
    std::vector<calendar::CalendarEvent> events;
};

// (symbol, side), both upper-cased, of the code desks' open proposals still pending or executing.
Result<std::vector<std::pair<std::string, std::string>>> code_desk_open_ideas_checked(records::SharedDb& db,
                                                                                      std::int64_t now_ms);
std::vector<std::pair<std::string, std::string>> code_desk_open_ideas(records::SharedDb& db, std::int64_t now_ms);

// Exits of the last 72 hours (closes decided through other desks, then code-desk trades closed by
// something else) and high-impact events from one hour back to 25 hours ahead.
Result<TrendContext> trend_context_checked(records::SharedDb& db, std::int64_t now_ms);
TrendContext trend_context(records::SharedDb& db, std::int64_t now_ms);

// "14:30" on the same local date as now, else "Tue 08:00"; "" for an instant out of range. `zone`
// "" is the computer's own.
std::string local_clock_label(std::int64_t at_ms, std::int64_t now_ms, std::string_view zone = {});
// Trimmed; over 160 characters: the first 160 and "…".
std::string clip_160(std::string_view text);

}  // namespace corvane::brief
