#pragma once
// The facts of one broker day of one account, assembled on every request and never stored: the
// day's closed trades with their journal state, the trades carried out of the day, the open
// positions given, statistics and performance figures, the comparison with the latest plan, the
// trades still waiting for journal or playbook work, moods, pre-trade checks, whether a completed
// review is stale, the companion's review of that date and the account's label.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/journal/stats.hpp"
#include "agents/performance/stats.hpp"
#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "agents/trading_day/day_reviews.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/plan_compare.hpp"
#include "agents/trading_day/positions.hpp"
#include "agents/trading_day/records.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

struct ReviewQueueItem {
    std::int64_t id = 0;
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    double net = 0;  // 0.01
    std::int64_t close_ms = 0;
    std::vector<std::string> needs;  // "journal", then "playbook" or "playbook_review"
    bool operator==(const ReviewQueueItem&) const = default;
};

struct CompanionReview {
    std::int64_t id = 0;
    std::int64_t created_ms = 0;
    std::string text;
    bool operator==(const CompanionReview&) const = default;
};

struct DayFacts {
    DayContext context;
    std::vector<JournalTrade> trades;
    std::vector<std::int64_t> opened_before;
    std::vector<JournalTrade> carried_out;
    std::vector<PositionRow> open_positions;
    std::optional<double> floating;
    journal::JournalStats stats;
    performance::PerformanceStats performance;
    std::optional<PlanComparison> comparison;
    std::vector<ReviewQueueItem> queue;
    std::vector<MoodCheckIn> moods;
    std::vector<PretradeCheck> checks;
    std::string fingerprint;
    bool changed_since_review = false;
    std::vector<std::string> changes;
    std::optional<CompanionReview> companion_review;
    std::vector<std::string> notes;
    std::int64_t account_id = 0;
    std::string account_label;
    std::optional<std::string> legacy_hint;
};

inline constexpr std::string_view kNoOffsetMoodNote =
    "Mood check-ins aren't matched to the day until the broker offset is known.";

// Why the latest completed review no longer matches: its trade fingerprint, its plan (none against
// a plan now present, or another plan id than the latest version's) and its categories fingerprint
// (only when the review stored one and the current one could be read). A reopened review, or none,
// has no changes.
std::vector<std::string> review_changes(const std::vector<DayReview>& reviews, const std::string& fingerprint,
                                        std::optional<std::int64_t> latest_plan_id,
                                        const std::optional<std::string>& categories_fp);

// Each step takes the records lock itself; the caller must not hold it. The day-trade query's and
// the day row's errors are returned; other reads that fail leave their part empty. `now_ms` is the
// computer's clock.
Result<DayFacts> build_day_facts(records::SharedDb& shared, const AccountKey& account, const DayContext& ctx,
                                 std::vector<PositionRow> positions, std::int64_t now_ms);

// The 20 keys in order.
void write_day_facts(JsonWriter& w, const DayFacts& facts);
std::string day_facts_json(const DayFacts& facts);

}  // namespace corvane::trading_day
