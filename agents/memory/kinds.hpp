#pragma once
// The kinds of remembered records: the label shown for each, and the queries that list the source
// records whose current text is not remembered yet (each ends with its ORDER BY, carries every value
// inline and takes no parameters, so a caller may append " LIMIT n" or count it as a sub-select).
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::memory {

// The label of a kind; any other text comes back unchanged (case-sensitive).
std::string_view memory_kind_label(std::string_view kind);

// "NOT EXISTS (SELECT 1 FROM memory m WHERE m.kind = '{kind}' AND m.ref_id = {ref}[ AND m.chunk = {chunk}])".
// kind, ref and chunk are always fixed texts of this program, never values.
std::string not_remembered(std::string_view kind, std::string_view ref);
std::string not_remembered(std::string_view kind, std::string_view ref, std::string_view chunk);

struct WeekWindow {
    std::int64_t week_start_ms = 0;  // local midnight starting Monday of the previous week
    std::int64_t week_end_ms = 0;    // local midnight starting Monday of this week
    std::string week_label;          // "week:2026-W50"
};
WeekWindow previous_week_window(std::int64_t now_ms);
// The local date "YYYY-MM-DD" of a time; empty when it lies outside the calendar's range.
std::string local_day(std::int64_t ms);

std::string pending_strategy_sql();
std::string pending_strategy_draft_sql();
std::string pending_lifecycle_sql();
std::string pending_shadow_sql(std::int64_t now_ms);
std::string pending_walk_forward_sql();
std::string pending_holdout_sql();
std::string pending_portfolio_sql();
std::string pending_radar_sql(std::int64_t now_ms);
std::string pending_practice_sql();
std::string pending_earnings_sql(std::int64_t now_ms);
std::string pending_thesis_sql();
std::string pending_research_sql();
std::string pending_health_alert_sql();
std::string pending_playbook_sql();
std::string pending_day_review_sql();

}  // namespace corvane::memory
