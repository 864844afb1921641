#pragma once
// The baseline of a rule version: the saved backtest linked to it, a copy of what that run
// measured (`Snapshot`), the verdict on how far it stands for the version when it was linked, and
// the verdict judged again now (`load_rule_baseline`). Also the writers of rule versions and
// deployment segments (`deploy_rule_version`), of baselines (`link_rule_baseline`) and the
// upgrade's backfill of both for the rules a database already holds.
//
// Everything runs on a connection the caller holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/result.hpp"
#include "agents/records/compat.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// What a linked run measured, copied when it was linked.
struct Snapshot {
    std::int64_t backtest_id = 0;
    std::string run_name;
    std::int64_t run_created_ms = 0;
    std::optional<std::int64_t> draft_id;
    Json config;  // null in the empty snapshot
    std::string behaviour_fp;
    std::string symbol;
    std::string timeframe;
    std::string first;
    std::string last;
    std::uint64_t bars_tested = 0;
    double years = 0;
    std::uint32_t trades = 0;
    backtest_model::Stats stats;
    backtest_model::SideStats in_sample;
    backtest_model::SideStats out_of_sample;
    std::string split_time;
    double oos_pct = 0;
    backtest_model::Costs costs;
    std::optional<backtest_model::CostEffect> cost_effect;
    std::vector<std::string> warnings;
    std::string verdict;
    std::vector<std::string> assumptions;
    std::optional<backtest_model::Trust> trust;
    std::optional<backtest_model::Provenance> provenance;
    double realized_dd_r = 0;
    std::optional<double> trades_per_month;
};

// Compact, members in declared order, non-finite numbers and absent members as null.
std::string snapshot_to_json(const Snapshot& s);
// Every member optional (the empty snapshot's value); a member twice or of the wrong type makes
// the text unreadable (none).
std::optional<Snapshot> snapshot_from_json(std::string_view text);

// The snapshot of a saved run from its row and its stored result.
Snapshot snapshot_of_run(std::int64_t backtest_id, std::string run_name, std::int64_t run_created_ms,
                         std::optional<std::int64_t> draft_id, const backtest_model::BacktestResult& result);
// The largest fall of the running sum of the trades' R below its peak (both from 0), 2 decimals.
double realized_dd_r(const std::vector<backtest_model::Trade>& trades);

RunFacts run_facts_from_snapshot(const Snapshot& s);
// The verdict of a run against a version's configuration: the settings compared by behaviour
// fingerprint, and where they differ, the paths that do.
Compat compat_verdict(const Json& version_config, const RuleSymbols& symbols, const RunFacts& run);

struct BaselineView {
    std::int64_t version_id = 0;
    std::int64_t backtest_id = 0;
    std::int64_t linked_ms = 0;
    std::string origin;
    std::optional<std::int64_t> run_deleted_ms;
    bool run_exists = false;
    Snapshot snapshot;
    Compat compat_at_link;
    Compat compat;
    bool repeatable = false;
    std::string reproducibility;
};

// The version's baseline judged now; none when the version has no baseline row.
Result<std::optional<BaselineView>> load_rule_baseline(sql::Db& db, std::int64_t version_id,
                                                       const std::optional<std::vector<std::string>>& watchlist);

struct RuleDeployInput {
    std::int64_t rule_id = 0;
    std::string name;
    std::string config;                // the configuration as JSON text
    std::vector<std::string> symbols;  // empty: the watchlist
    std::string mode;                  // "paper", "live"
    bool enabled = false;
    std::optional<std::int64_t> account;
    std::int64_t at_ms = 0;
    std::string origin;  // "created", "run", "upgrade" ...
};

struct RuleDeployOutcome {
    std::int64_t version_id = 0;
    bool version_created = false;
    bool deployed = false;
};

// Makes sure the rule's configuration has a version (a new one only when its behaviour changed;
// "created" is recorded as "edited" for a later version) and that the open deployment segment
// describes the rule's settings, closing it and opening the next with the reasons when it does
// not. Runs as one unit: a failure leaves nothing of it behind.
Result<RuleDeployOutcome> deploy_rule_version(sql::Db& db, const RuleDeployInput& in);

// Links a saved run to a version as its baseline (replacing an earlier one) with its snapshot and
// verdict, and logs the link; the baseline read back, or none when the version or the run does not
// exist or the run's stored result does not read (nothing written then). Runs as one unit.
Result<std::optional<BaselineView>> link_rule_baseline(sql::Db& db, std::int64_t version_id, std::int64_t backtest_id,
                                                       std::int64_t linked_ms, std::string_view origin,
                                                       const std::optional<std::vector<std::string>>& watchlist);

// The upgrade's work after step 48: every rule deployed with origin "upgrade" (its open segment's
// reason set to "upgrade") and its named run linked as the version's baseline.
Status backfill_rule_versions(sql::Db& db, std::int64_t now_ms);

}  // namespace corvane::records
