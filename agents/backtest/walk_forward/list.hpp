#pragma once
// The walk-forward list and the holdout account: how often an experiment's final holdout was looked
// at, when first, and which other experiments on the same market already looked at an overlapping
// stretch. Everything here only reads, on a connection the caller has locked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/backtest_model/statistics.hpp"
#include "agents/records/packages.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

struct HoldoutState {
    bool reserved = false;
    std::string from;  // format_mt_time of the holdout's bounds; empty when not reserved
    std::string to;
    std::uint32_t views = 0;
    std::optional<std::int64_t> first_viewed_ms;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen_elsewhere;  // [id, first look]
    std::vector<std::string> elsewhere;  // "walk-forward #7", "portfolio walk-forward #3"
    bool operator==(const HoldoutState&) const = default;
};

struct WfListItem {
    std::int64_t id = 0;
    std::int64_t created_ms = 0;
    std::string name;
    std::string symbol;
    std::string timeframe;
    std::string objective;       // empty when the stored result doesn't read
    std::uint32_t windows = 0;   // 0 then
    backtest_model::SideStats oos;  // zeros then
    HoldoutState holdout;
    records::ExperimentPackageRow data;
};

// The account of one experiment's holdout [from_t, to_t] on the given symbols and timeframe; `views`
// is the number of rows divided by the number of symbols (one row per symbol and look).
Result<HoldoutState> holdout_state(sql::Db& db, std::string_view kind, std::int64_t id,
                                   const std::vector<std::string>& symbols, std::string_view tf, std::int64_t from_t,
                                   std::int64_t to_t);
// One walk-forward's account; the not-reserved state when it has no holdout or no row.
Result<HoldoutState> wf_holdout_state(sql::Db& db, std::int64_t id);
// The newest walk-forwards, highest id first. Any database error ends the call with that error.
Result<std::vector<WfListItem>> list_walk_forwards(sql::Db& db, std::uint32_t limit);

// JSON forms (keys in declared order).
void write_holdout_state(JsonWriter& w, const HoldoutState& s);
std::string holdout_state_json(const HoldoutState& s);
void write_side_stats(JsonWriter& w, const backtest_model::SideStats& s);
void write_wf_list_item(JsonWriter& w, const WfListItem& item);
std::string wf_list_json(const std::vector<WfListItem>& items);

}  // namespace corvane::backtest
