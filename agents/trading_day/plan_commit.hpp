#pragma once
// A day's plan versions as stored, and the commit of a submitted plan: every check in a fixed
// order, the chosen playbook versions' rules frozen into the content, the caller's expectation of
// the latest version, no copy of an unchanged plan, and the new version written with its playbook
// links and the day's touch as one unit.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/plan_content.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trading_day {

inline constexpr std::uint32_t kMaxPlanVersions = 100;

struct DayPlanVersion {
    std::int64_t id = 0;
    std::uint32_t version = 0;
    std::int64_t committed_ms = 0;
    std::string after_trading;  // as stored
    std::string after_day_end;
    PlanContent content;  // empty when the stored text does not read
    bool operator==(const DayPlanVersion&) const = default;
};

// "original" for version 1, "revision" otherwise.
const char* plan_kind(std::uint32_t version);

// The day's versions by number. The caller holds the lock.
Result<std::vector<DayPlanVersion>> load_plan_versions(sql::Db& db, std::int64_t day_id);

// What the caller believes the day's latest version is.
struct PlanExpectation {
    enum class Kind { Any, NoPlan, Version } kind = Kind::Any;
    std::uint32_t version = 0;
    static PlanExpectation any() { return {}; }
    static PlanExpectation no_plan() { return {Kind::NoPlan, 0}; }
    static PlanExpectation at(std::uint32_t v) { return {Kind::Version, v}; }
};

struct PlanCommitted {
    std::int64_t day_id = 0;
    std::uint32_t version = 0;
    bool created = false;
    bool operator==(const PlanCommitted&) const = default;
};
struct PlanRefused {
    std::string sentence;
    bool operator==(const PlanRefused&) const = default;
};
struct PlanConflict {
    bool plan_exists = false;
    std::uint32_t current_version = 0;
    bool operator==(const PlanConflict&) const = default;
};
using PlanCommitOutcome = std::variant<PlanCommitted, PlanRefused, PlanConflict>;

inline constexpr std::string_view kRadarMissing = "a Setup Radar reference in the plan names a match that isn't on this computer";
inline constexpr std::string_view kRadarMismatch = "a Setup Radar reference in the plan doesn't match its candidate";
inline constexpr std::string_view kRadarResearch =
    "A stock research match isn't on a trading account, so it can't be added to a day plan.";

// Commits on a connection the caller holds. after_trading / after_day_end are the caller's
// verdicts ("no", "yes", "unknown"). A refusal or conflict may leave the day row created for it;
// the writes of a new version (row, links, touch) stand or fall together.
Result<PlanCommitOutcome> commit_day_plan(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                          const PlanInput& input, const std::string& after_trading,
                                          const std::string& after_day_end, PlanExpectation expect,
                                          std::int64_t now_ms);

// The trader's own commit: the same inside a transaction of its own that is kept only for a
// committed outcome, so a refusal leaves nothing behind (not even a new day row).
Result<PlanCommitOutcome> commit_day_plan_plain(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                                const PlanInput& input, const std::string& after_trading,
                                                const std::string& after_day_end, std::int64_t now_ms);

// {"outcome":"Committed","day_id":..,"version":..,"created":..} / {"outcome":"Refused","sentence":..}
// / {"outcome":"Conflict","plan_exists":..,"current_version":..}
std::string plan_commit_outcome_json(const PlanCommitOutcome& outcome);

}  // namespace corvane::trading_day
