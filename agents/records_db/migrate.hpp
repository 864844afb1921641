#pragma once
// The ordered upgrade steps of history.db and the runner that applies them. Step N is one SQL
// batch, run in a transaction of its own together with the step's work in code and the statement
// that records N as the user version, so a database is always exactly at one step.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// The newest schema version: the number of upgrade steps this build holds.
int latest_schema_version();

// The batches, step 1 first.
std::span<const std::string_view> upgrade_batches();

// Work in code around five of the batches. Each hook runs inside its step's transaction, after
// the batch. A hook that is not set makes its step refuse a database with rows it would have to
// change (a new database has none), so a step never passes silently over data it must convert.
struct UpgradeHooks {
    std::function<Status(sql::Db&, std::int64_t now_ms)> backfill_rule_versions;  // step 48
    std::function<Status(sql::Db&, std::int64_t now_ms)> trade_identity_review;  // step 64
    std::function<Status(sql::Db&, std::int64_t now_ms)> backfill_strategy_entries;  // step 66
    std::function<std::int64_t()> now_ms;                                        // the step's clock
};

// The hooks this build provides.
UpgradeHooks default_upgrade_hooks();

// Applies steps current+1 .. to, one transaction each, stopping at the first failure (that step
// rolled back, the ones before it kept). A current version at or past `to` runs nothing;
// `to` -1 means the newest version.
Status migrate_history_db(sql::Db& db, int current, const UpgradeHooks& hooks = default_upgrade_hooks(),
                          int to = -1);

// The error a failed upgrade check returns: SQLite's ABORT, carrying the check's sentence.
inline constexpr std::string_view kAbortCode = "ABORT";

}  // namespace corvane::records
