#pragma once
// The small reads the strategy pages are built from (lifecycle summaries, run drafts, the newest
// runs' behaviour fingerprints) and the matching of saved backtests and walk-forwards to a
// strategy's versions, with the reasons each belongs.
//
// Locking: `lifecycle_summary`, `draft_of_run`, `recent_run_fingerprints` and
// `walk_forwards_from_versions` run on a connection the caller has locked; `tagged_experiments`
// locks for itself (its run list read does).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/backtest/runs/runs_list.hpp"
#include "agents/backtest/walk_forward/list.hpp"
#include "agents/records/rule_versions.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::strategy_page {

struct LifecycleSummary {
    std::string key;
    std::string state;
    std::string label;
    std::int64_t since_ms = 0;
    std::string by;
    bool operator==(const LifecycleSummary&) const = default;
};

struct RunDraft {
    std::string name;  // empty unless the draft's config holds a string "name"
    std::int64_t lineage_id = 0;
    std::int64_t revision = 0;
    bool operator==(const RunDraft&) const = default;
};

struct RunFingerprint {
    std::int64_t id = 0;
    std::optional<std::int64_t> strat_ref_id;
    std::optional<std::int64_t> draft_id;
    std::optional<std::string> behaviour_fp;  // none unless the config is a JSON object
};

Result<std::optional<LifecycleSummary>> lifecycle_summary(sql::Db& db, std::string_view key);
Result<std::optional<RunDraft>> draft_of_run(sql::Db& db, std::int64_t backtest_id);
// The 2000 newest saved backtests, newest first.
Result<std::vector<RunFingerprint>> recent_run_fingerprints(sql::Db& db);

// ---- matching ----

struct RunTag {
    std::vector<std::string> reasons;  // distinct, in the order first added
    std::set<std::int64_t> version_ids;
};
using RunTags = std::map<std::int64_t, RunTag>;

void tag_run(RunTags& tags, std::int64_t backtest_id, std::string reason, std::optional<std::int64_t> version_id);

struct Experiment {
    backtest::BacktestRunRow run;
    std::vector<std::string> reasons;
    std::vector<std::int64_t> version_ids;
};

// The tagged runs among the 2000 newest, in the run list's order; an unreadable run list gives an
// empty list (logged).
std::vector<Experiment> tagged_experiments(records::SharedDb& shared, RunTags tags);

// Later versions with the same fingerprint replace earlier ones.
std::map<std::string, std::int64_t> versions_by_fingerprint_id(const std::vector<records::RuleVersion>& versions);
std::map<std::string, std::pair<std::int64_t, std::string>> versions_by_fingerprint_label(
    const std::vector<records::RuleVersion>& versions);

struct WalkForwardMatch {
    backtest::WfListItem saved;
    std::int64_t version_id = 0;
    std::string version_label;
    std::vector<std::string> axes;
    std::string reason;
};

// The 500 newest walk-forwards whose spec's config behaves like one of the versions; `noun` is put
// before the label in the reason ("version" gives "It started from version v2's settings.").
Result<std::vector<WalkForwardMatch>> walk_forwards_from_versions(
    sql::Db& db, const std::map<std::string, std::pair<std::int64_t, std::string>>& by_fingerprint, std::string_view noun);

void write_lifecycle_summary(JsonWriter& w, const LifecycleSummary& s);
void write_run_draft(JsonWriter& w, const RunDraft& d);
void write_experiment(JsonWriter& w, const Experiment& e);
void write_walk_forward_match(JsonWriter& w, const WalkForwardMatch& m);

}  // namespace corvane::strategy_page
