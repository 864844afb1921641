#pragma once
// The review side of a trading day as stored: the day's reviews with the snapshot of references
// and totals each keeps, the latest AI summary, the closed trades' count and net per broker date,
// and the day's status word.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/trading_day/day_frame.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trading_day {

// References and totals of the day when its review was completed.
struct ReviewSnapshot {
    std::vector<std::int64_t> tickets;  // closed_trades ids
    std::uint32_t trades = 0;
    double net = 0;
    std::uint32_t journaled = 0;
    std::uint32_t playbook_complete = 0;
    std::uint32_t open_positions = 0;
    std::vector<std::int64_t> mood_ids;
    std::vector<std::int64_t> check_ids;
    bool operator==(const ReviewSnapshot&) const = default;
};

// Every key optional, unknown keys skipped; anything unreadable gives the empty snapshot.
ReviewSnapshot read_review_snapshot(std::string_view text);
void write_review_snapshot(JsonWriter& w, const ReviewSnapshot& s);
std::string review_snapshot_json(const ReviewSnapshot& s);

struct DayReview {
    std::int64_t id = 0;
    std::int64_t completed_ms = 0;
    std::optional<std::int64_t> reopened_ms;
    std::optional<std::int64_t> plan_id;
    std::optional<std::uint32_t> plan_version;  // none without plan_id or when that plan is gone
    std::string reflection;
    std::string fingerprint;
    ReviewSnapshot snapshot;
    std::optional<std::string> context_fp;
    bool operator==(const DayReview&) const = default;
};
void write_day_review(JsonWriter& w, const DayReview& r);

struct DaySummary {
    std::int64_t id = 0;
    std::int64_t created_ms = 0;
    std::string summary;
    std::vector<std::string> caveats;
    std::string provider;
    std::string model;
    bool stale = false;
    bool cached = true;
    bool operator==(const DaySummary&) const = default;
};
void write_day_summary(JsonWriter& w, const DaySummary& s);

// Date text -> (closed trades, net), ordered by date.
using DayTradeStats = std::map<std::string, std::pair<std::int32_t, double>>;

// On a connection the caller holds.
Result<std::vector<DayReview>> load_day_reviews(sql::Db& db, std::int64_t day_id);
Result<std::optional<DaySummary>> latest_day_summary(sql::Db& db, std::int64_t day_id);
Result<DayTradeStats> day_trade_stats(sql::Db& db, std::int64_t account_id, std::int64_t from_ms, std::int64_t to_ms);

// "reviewed", "no_plan", "in_progress" or "planned".
std::string day_status(std::size_t plan_versions, const std::vector<DayReview>& reviews, std::int64_t closed_trades,
                       const DayContext& ctx);

}  // namespace corvane::trading_day
