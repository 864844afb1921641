#pragma once
// The evidence ladder of a strategy version: five checks on the way from an idea to live trading
// (a saved backtest, a walk-forward of the same behaviour, frozen promotion criteria, a looked-at
// final holdout, a shadow run), how many are done, the lifecycle stage and one suggested next step.
//
// Locking: `walk_forward_groups` runs on a connection the caller has locked; `version_evidence` and
// `latest_rule_version_evidence` lock for themselves (never call them while holding the lock).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// How many saved runs and walk-forwards the readers compare with a strategy's versions.
inline constexpr std::int64_t kRecentRunsScanned = 2000;
inline constexpr std::int64_t kWalkForwardsScanned = 500;

struct EvidenceCheck {
    std::string id;  // the check kind
    std::string label;
    bool done = false;
    std::string detail;
    bool operator==(const EvidenceCheck&) const = default;
};

struct WfGroupEntry {
    std::int64_t id = 0;
    bool has_holdout = false;
    bool viewed = false;
    bool operator==(const WfGroupEntry&) const = default;
};

// The saved walk-forwards of one behaviour, newest first.
struct WfGroup {
    std::vector<std::int64_t> ids;
    std::vector<WfGroupEntry> tests;
};

struct NextStep {
    std::string id;  // the check kind to act on, or "promote"
    std::string label;
    std::string text;
    std::optional<std::int64_t> walk_forward_id;  // the holdout step only
    bool operator==(const NextStep&) const = default;
};

struct VersionEvidence {
    std::int64_t version_id = 0;
    std::int64_t rule_id = 0;
    std::string version_label;
    std::string key;
    std::optional<std::string> stage;
    std::string stage_label;
    std::vector<EvidenceCheck> checks;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    bool complete = false;
    std::optional<NextStep> next;
};

using EvidenceMap = std::map<std::int64_t, VersionEvidence>;

EvidenceCheck evidence_check(std::string_view kind, bool done, std::string detail);
// "{} {}{}": "1 walk-forward", "0 walk-forwards", "3 walk-forwards".
std::string count_noun(std::uint64_t count, std::string_view noun);
// The behaviour fingerprint of a JSON object text; none for anything else.
std::optional<std::string> config_fingerprint(std::string_view config_text);
// The behaviour fingerprint of the "config" object in walk-forward settings; none when the settings are not an
// object holding an object there.
std::optional<std::string> wf_spec_fingerprint(std::string_view spec_text);
std::set<std::string> fingerprint_set(const std::vector<std::string>& fingerprints);
// The 500 newest walk-forwards grouped by the behaviour of their spec's config, for the wanted
// fingerprints only; a holdout read failure fails the call.
Result<std::map<std::string, WfGroup>> walk_forward_groups(sql::Db& db, const std::set<std::string>& wanted);

struct WalkForwardChecks {
    EvidenceCheck walk_forward;
    EvidenceCheck holdout;
    std::optional<std::int64_t> holdout_link;
};
WalkForwardChecks walk_forward_checks(const WfGroup* group);

VersionEvidence assemble_evidence(std::int64_t version_id, std::int64_t rule_id, std::string version_label,
                                  std::string key, std::optional<std::string> stage, std::vector<EvidenceCheck> checks,
                                  std::optional<std::int64_t> holdout_link);

// "%Y-%m-%d" of the UTC day; empty outside the calendar's range.
std::string utc_day_text(std::int64_t ms);

// A decimal signed 64-bit integer: optional sign, digits only, no overflow.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// The ladders of the given rule versions (non-positive ids ignored, duplicates once, missing
// versions left out), in one hold of the lock taken here; the database error's text otherwise.
Result<EvidenceMap> version_evidence(records::SharedDb& shared, std::vector<std::int64_t> version_ids);
// The ladder of the rule's newest version; none without a version.
Result<std::optional<VersionEvidence>> latest_rule_version_evidence(records::SharedDb& shared, std::int64_t rule_id);

void write_version_evidence(JsonWriter& w, const VersionEvidence& e);
// An object keyed by the version ids in decimal, ascending.
std::string evidence_map_json(const EvidenceMap& map);

}  // namespace corvane::strategy_page
