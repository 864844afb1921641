#pragma once
// The deployment steps of tracked strategies (draft, tested, shadow, limited live, live,
// suspended, retired): one `strategy_lifecycle` row per step, never deleted, the newest row of a
// key being the current step. Read here: the newest row, the state labels, the deployment gate that
// auto mode, the rule runner and the trend portfolio ask right before every new entry, and the
// one-sentence deployment note the strategy pages show.
//
// Locking: `latest_lifecycle_row` and `lifecycle_row_from_sql` run on a connection the caller has
// locked; `lifecycle_gate` and `deployment_note` lock for themselves (never call them while holding
// the lock: debug builds stop there).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

namespace corvane::lifecycle {

// The risk cap of a Limited live step.
struct Cap {
    double risk_pct = 0;         // most one new entry may risk, percent of equity
    std::uint32_t max_open = 0;  // most of the strategy's trades open at once
    bool operator==(const Cap&) const = default;
};

struct LifecycleRow {
    std::int64_t id = 0;
    std::string key;
    std::string name;
    std::string state;
    std::optional<std::string> prev_state;
    std::string by_who;
    std::string reason;
    std::optional<Cap> cap;  // absent when NULL or unreadable
    std::optional<std::int64_t> criteria_id;
    Json evidence;  // null when the text does not parse
    std::int64_t at_ms = 0;
    std::optional<std::int64_t> seen_ms;
};

// The column list every lifecycle query selects, in this order.
inline constexpr std::string_view kLifecycleColumns =
    "id, key, name, state, prev_state, by_who, reason, cap, criteria_id, evidence, at_ms, seen_ms";

// The cap read strictly: an object (any key order, unknown keys skipped, missing ones 0, a repeated
// key refused) or the array [risk_pct, max_open]; messages name "struct Cap".
Result<Cap> read_cap(std::string_view text);
// The same, with any failure as absent.
std::optional<Cap> parse_cap(std::string_view text);
// {"risk_pct":..,"max_open":..}
std::string write_cap(const Cap& cap);

// "Draft", "Tested", "Shadow", "Limited live", "Live", "Suspended", "Retired"; "Unknown" otherwise.
std::string_view lifecycle_state_label(std::string_view state);

// Columns 0..11 in the shared order; a column of the wrong storage class is the row's error.
Result<LifecycleRow> lifecycle_row_from_sql(const sql::Stmt& row);
// The newest row of the key (largest id), absent without rows.
Result<std::optional<LifecycleRow>> latest_lifecycle_row(sql::Db& db, std::string_view key);

struct LifecycleGate {
    enum class Kind { Untracked, Open, Capped, Blocked };
    Kind kind = Kind::Untracked;
    std::string name;          // Capped
    double risk_pct = 0;       // Capped: 0 means no entry may risk anything
    std::uint32_t max_open = 0;  // Capped: 0 means none may be open
    std::string message;       // Blocked
    bool operator==(const LifecycleGate&) const = default;
};

// The gate's answer for a key's newest row (absent: untracked).
LifecycleGate gate_of_row(const std::optional<LifecycleRow>& row);
// Locks around the one read only; a read failure blocks ("... couldn't be read ({}); new entries
// wait"). Never fails. Ask it right before each new entry; do not keep the answer.
LifecycleGate lifecycle_gate(records::SharedDb& shared, std::string_view key);

struct DeploymentNote {
    std::string state;  // "untracked", "open", "capped", "blocked"
    std::string text;
    bool operator==(const DeploymentNote&) const = default;
};

DeploymentNote note_of_gate(const LifecycleGate& gate);
// The gate's answer worded for the trader; locks like the gate.
DeploymentNote deployment_note(records::SharedDb& shared, std::string_view key);

// JSON forms (keys in declared order).
void write_deployment_note(JsonWriter& w, const DeploymentNote& note);
std::string deployment_note_json(const DeploymentNote& note);
// {"variant":"capped","name":..,"risk_pct":..,"max_open":..} and the like, for tools.
std::string lifecycle_gate_json(const LifecycleGate& gate);
std::string_view gate_kind_name(LifecycleGate::Kind kind);

}  // namespace corvane::lifecycle
