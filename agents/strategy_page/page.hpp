#pragma once
// The strategy page of one saved rule (also of a deleted one, read-only): the rule and its
// versions with their changes, lifecycle, counts and evidence ladders; the open deployment and the
// gate of the newest version; the described strategy it came from; the saved backtests and
// walk-forwards tied to its versions; its shadow runs, the attribution of its trades and notes.
//
// Locking: `rule_page` takes the lock for itself several times (never call it while holding it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/lifecycle/lifecycle.hpp"
#include "agents/records/rule_versions.hpp"
#include "agents/rules/rule_rows.hpp"
#include "agents/shadow/shadow.hpp"
#include "agents/strategy_page/attribution.hpp"
#include "agents/strategy_page/changes.hpp"
#include "agents/strategy_page/evidence.hpp"
#include "agents/strategy_page/readers.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::strategy_page {

struct RulePageVersion {
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::int64_t created_ms = 0;
    std::string origin;
    bool current = false;
    std::string behaviour_fp;
    Json config;
    std::vector<SettingChange> changes;
    std::optional<LifecycleSummary> lifecycle;
    std::uint64_t shadows = 0;
    std::uint64_t records = 0;
    std::uint64_t experiments = 0;
    std::optional<VersionEvidence> evidence;
};

struct RulePage {
    std::string key;
    std::int64_t rule_id = 0;
    std::string name;
    std::optional<std::int64_t> deleted_ms;
    std::optional<rules::Rule> rule;
    std::vector<RulePageVersion> versions;  // newest first
    std::optional<records::RuleDeployment> deployment;
    lifecycle::DeploymentNote gate;
    std::optional<RunDraft> described;
    std::vector<Experiment> experiments;
    std::vector<WalkForwardMatch> walk_forwards;
    std::vector<shadow::ShadowSummary> shadows;
    StrategyAttribution attribution;
    std::vector<std::string> notes;
};

// "That rule isn't in your records." when the rule row is gone and it has no versions; any
// database error (the rule's own read included) as its text.
Result<RulePage> rule_page(records::SharedDb& shared, std::int64_t rule_id);

// The fourteen keys in page order.
std::string rule_page_json(const RulePage& page);

}  // namespace corvane::strategy_page
