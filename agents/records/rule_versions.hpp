#pragma once
// Reads of the rule versions (every distinct behaviour a rule had, never changed) and of the
// deployment segments (which version ran when, how, on which symbols). The caller holds the
// connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::records {

struct RuleVersion {
    std::int64_t id = 0;
    std::int64_t rule_id = 0;
    std::int64_t version = 0;
    Json config;  // null when the stored text is not JSON
    std::string full_hash;
    std::string behaviour_fp;
    std::string name_at_creation;
    std::int64_t created_ms = 0;
    std::string app_version;
    std::string engine_note;
    std::string origin;
    bool created_at_upgrade = false;
};

struct RuleDeployment {
    std::int64_t id = 0;
    std::int64_t rule_id = 0;
    std::int64_t version_id = 0;
    std::string mode;
    std::vector<std::string> symbols;  // empty: the watchlist (also for an unreadable list)
    bool enabled = false;
    std::optional<std::int64_t> account_id;
    std::int64_t from_ms = 0;
    std::optional<std::int64_t> to_ms;
    std::string reason;
};

// The converted value, or the fallback when the conversion failed (the error is dropped).
Json value_unwrap_or(Result<Json> outcome, Json fallback);

// One row selecting "id, rule_id, version, config, full_hash, behaviour_fp, name_at_creation,
// created_ms, app_version, engine_note, origin, created_at_upgrade": strict types, a NULL anywhere
// fails with the conversion error; a config text that is not JSON reads as null.
Result<RuleVersion> read_rule_version_row(const sql::Stmt& st);

// What produced a rule's signals when a version was made.
std::string rule_engine_note();

// Appends the rule's next version (1, 2, ... per rule) with the configuration text as given, the
// SHA-256 of its bytes, its behaviour fingerprint (a text that is not JSON is fingerprinted as
// null), the registered application version and the engine note; the new row's id.
Result<std::int64_t> insert_rule_version(sql::Db& db, std::int64_t rule_id, std::string_view name,
                                         std::string_view config_text, std::int64_t created_ms, std::string_view origin);

Result<std::optional<RuleVersion>> rule_version_by_id(sql::Db& db, std::int64_t version_id);
Result<std::optional<RuleVersion>> latest_rule_version(sql::Db& db, std::int64_t rule_id);
// Every version of a rule, version ascending; any row error fails the whole call.
Result<std::vector<RuleVersion>> list_rule_versions(sql::Db& db, std::int64_t rule_id);
Result<std::optional<RuleDeployment>> active_rule_deployment(sql::Db& db, std::int64_t rule_id);
// A row selected with the deployment columns (id, rule_id, version_id, mode, symbols, enabled,
// account_id, from_ms, to_ms, reason).
Result<RuleDeployment> rule_deployment_from_row(const sql::Stmt& st);
// Every segment of a rule, oldest first.
Result<std::vector<RuleDeployment>> rule_deployment_history(sql::Db& db, std::int64_t rule_id);

// {"id","rule_id","version_id","mode","symbols","enabled","account_id","from_ms","to_ms","reason"}
void write_rule_deployment(JsonWriter& w, const RuleDeployment& d);

}  // namespace corvane::records
