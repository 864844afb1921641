#pragma once
// Shadow runs as every reader sees them: the `shadow_runs` row (a rule version or a trend
// portfolio followed forward on new bars without orders), its lanes' stored working state, and the
// summary the shadow list, the detail view and the strategy page show.
//
// Locking: everything here runs on a connection the caller has locked, except
// `list_shadow_summaries`, which locks for itself (never call it while holding the lock).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/backtest/simulate.hpp"
#include "agents/exec_quality/drift.hpp"
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::sql {
class Db;
class Stmt;
}  // namespace corvane::sql
namespace corvane::records {
class SharedDb;
}

namespace corvane::shadow {

// What a run is expected to show, copied from its test at the start.
struct Expectation {
    std::string kind;
    std::optional<std::int64_t> id;
    std::string source;
    std::uint32_t trades = 0;
    std::optional<double> expectancy_r;
    std::optional<double> sd_r;
    std::optional<double> win_rate;
    std::optional<double> trades_per_year;
    std::optional<double> max_dd_r;
    std::optional<double> yearly_return_pct;
    std::optional<double> vol_pct;
    std::optional<double> sharpe;
    std::optional<double> max_dd_pct;
    std::vector<std::string> notes;
    bool operator==(const Expectation&) const = default;
};

struct ShadowRun {
    std::int64_t id = 0;
    std::string kind;  // "rule_version" or "portfolio"
    std::string name;
    std::optional<std::int64_t> rule_id;
    std::optional<std::int64_t> version_id;
    Json config;  // null when the text does not parse
    std::string config_hash;
    std::vector<std::string> symbols;  // empty when the text does not read
    std::string timeframe;
    std::int64_t start_time = 0;
    std::string start;  // format_mt_time(start_time)
    std::string start_note;
    Expectation expect;  // defaults when unreadable
    std::int64_t created_ms = 0;
    std::string app_version;
    std::int64_t sim_version = 0;
    std::optional<std::int64_t> stopped_ms;
    std::vector<exec_quality::MarketCosts> market_costs;  // empty when NULL or unreadable
};

inline constexpr std::string_view kShadowRunColumns =
    "id, kind, name, rule_id, version_id, config, config_hash, symbols, tf, start_time, start_note, expect, "
    "created_ms, app_version, sim_version, stopped_ms, market_costs";

// Any key optional; a repeated key or a wrong type fails the whole text.
Result<Expectation> expectation_from_json(std::string_view text);
std::string expectation_to_json(const Expectation& e);
// None when the text does not read as such an array.
std::optional<std::vector<exec_quality::MarketCosts>> market_costs_from_json(std::string_view text);

// Strict storage classes per column; the JSON columns fall back silently.
Result<ShadowRun> shadow_run_from_row(const sql::Stmt& row);
// Every run, newest first; the first row that does not map ends the call with its error.
Result<std::vector<ShadowRun>> list_shadow_runs(sql::Db& db);
Result<std::optional<ShadowRun>> shadow_run_by_id(sql::Db& db, std::int64_t id);

// ---- lanes ----

struct LaneState {
    std::optional<backtest::OpenTrade> open;
    bool open_caught_up = false;
    std::optional<backtest::QueuedEntry> queued;
    double equity = 0;
    std::uint64_t bars_read = 0;
    std::string waiting;
    std::uint32_t revised = 0;
    std::string error;
    std::vector<std::pair<std::string, double>> positions;
    std::vector<std::pair<std::string, double>> queued_rebalances;
    std::uint32_t rebalances = 0;
    double costs = 0;
    double swaps = 0;
    std::vector<std::string> left_out;
    bool operator==(const LaneState&) const = default;
};

struct ShadowLane {
    std::string symbol;  // "*" for a portfolio
    LaneState state;     // defaults when unreadable
    std::optional<std::int64_t> last_bar;
    std::string last_bar_text;
    std::optional<std::int64_t> last_step_ms;
};

Result<LaneState> lane_state_from_json(std::string_view text);
std::string lane_state_to_json(const LaneState& s);
// null gives none.
Result<std::optional<backtest::OpenTrade>> open_trade_from_json(std::string_view text);
Result<std::optional<backtest::QueuedEntry>> queued_entry_from_json(std::string_view text);
// The run's lanes in byte order of their symbols ("*" first).
Result<std::vector<ShadowLane>> list_shadow_lanes(sql::Db& db, std::int64_t run_id);
std::optional<std::string> first_waiting_note(const std::vector<ShadowLane>& lanes);

// ---- summary ----

struct ShadowSummary {
    ShadowRun run;
    std::string status;  // "stopped", "error", "waiting", "running"
    std::string status_text;
    std::uint32_t trades = 0;
    double net_r = 0;  // two decimals, halves away from zero
    std::uint32_t open = 0;
    std::uint32_t missing_bars = 0;
    std::uint32_t caught_up_bars = 0;
    std::uint32_t revised = 0;
    std::string last_bar;  // empty when no lane has read a bar
    std::optional<std::int64_t> last_step_ms;
};

// Reads the run's lanes, trades and gaps; no partial summary on a database error.
Result<ShadowSummary> summarize_shadow_run(sql::Db& db, ShadowRun run);
// Every run with its summary, newest first, under one hold of the lock (taken here).
Result<std::vector<ShadowSummary>> list_shadow_summaries(records::SharedDb& shared);

// JSON forms toward the user interface (keys in field order).
void write_shadow_run(JsonWriter& w, const ShadowRun& run);
void write_shadow_lane(JsonWriter& w, const ShadowLane& lane);
void write_shadow_summary(JsonWriter& w, const ShadowSummary& s);
std::string shadow_summaries_json(const std::vector<ShadowSummary>& list);

}  // namespace corvane::shadow
