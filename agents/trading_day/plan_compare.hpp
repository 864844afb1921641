#pragma once
// The trading day set beside the plan committed for it, point by point: symbols, sessions,
// playbooks, the pre-trade checklist, journal work, the number of trades and the realised loss.
// It only describes: what could not be compared and the work that would complete the comparison
// are listed apart. Pure: reads no database.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "agents/trading_day/plan_commit.hpp"
#include "agents/trading_day/review_context.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::trading_day {

struct ComparisonItem {
    std::string key;
    std::string label;
    std::string planned;
    std::string actual;
    std::optional<bool> within_plan;  // none: no judgement
    std::vector<std::int64_t> ids;    // closed-trade ids; a position contributes its ticket
    bool operator==(const ComparisonItem&) const = default;
};

struct PlanComparison {
    std::optional<std::int64_t> plan_id;
    std::optional<std::int32_t> plan_version;
    std::vector<ComparisonItem> items;
    std::vector<std::string> not_measurable;
    std::vector<std::string> suggestions;
    bool operator==(const PlanComparison&) const = default;
};

// "08:00-12:00", or "London (08:00-12:00)" with a label.
std::vector<std::string> format_session_plans(const std::vector<SessionPlan>& sessions);

// `checks` are the entries' pre-trade checks by entry key, `marks` the closed trades' journal marks.
PlanComparison compare_day_with_plan(const DayPlanVersion& plan, const DayTradeInput& day, const DayContext& ctx,
                                     const std::map<std::int64_t, PretradeCheck>& checks,
                                     const std::map<std::int64_t, JournalMark>& marks);

void write_plan_comparison(JsonWriter& w, const PlanComparison& comparison);

}  // namespace corvane::trading_day
