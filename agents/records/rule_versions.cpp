#include "agents/records/rule_versions.hpp"

#include <fmt/format.h>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/records/app_version.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/migrate.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::records {
namespace {

constexpr std::string_view kVersionColumns =
    "SELECT id, rule_id, version, config, full_hash, behaviour_fp, name_at_creation, created_ms, app_version, "
    "engine_note, origin, created_at_upgrade";
constexpr std::string_view kDeploymentColumns =
    "SELECT id, rule_id, version_id, mode, symbols, enabled, account_id, from_ms, to_ms, reason";

Result<RuleVersion> rule_version_from_row(const sql::Stmt& st) {
    RuleVersion v;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(rule, row_get_i64(st, 1));
    CORVANE_TRY(version, row_get_i64(st, 2));
    CORVANE_TRY(config, row_get_string(st, 3));
    std::string* texts[] = {&v.full_hash, &v.behaviour_fp, &v.name_at_creation};
    for (int i = 0; i < 3; ++i) {
        CORVANE_TRY(t, row_get_string(st, 4 + i));
        *texts[i] = std::move(*t);
    }
    CORVANE_TRY(created, row_get_i64(st, 7));
    CORVANE_TRY(app, row_get_string(st, 8));
    CORVANE_TRY(note, row_get_string(st, 9));
    CORVANE_TRY(origin, row_get_string(st, 10));
    CORVANE_TRY(upgrade, row_get_i64(st, 11));
    v.id = *id;
    v.rule_id = *rule;
    v.version = *version;
    v.config = value_unwrap_or(parse_json(*config), Json());
    v.created_ms = *created;
    v.app_version = std::move(*app);
    v.engine_note = std::move(*note);
    v.origin = std::move(*origin);
    v.created_at_upgrade = *upgrade != 0;
    return v;
}

Result<std::optional<RuleVersion>> one_version(sql::Db& db, std::string_view rest, std::int64_t param) {
    CORVANE_TRY(st, db.prepare(std::string(kVersionColumns) + std::string(rest)));
    st->bind(1, param);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<RuleVersion>{};
    CORVANE_TRY(v, rule_version_from_row(*st));
    return std::optional<RuleVersion>{std::move(*v)};
}

}  // namespace

Json value_unwrap_or(Result<Json> outcome, Json fallback) {
    return outcome ? std::move(*outcome) : std::move(fallback);
}

Result<RuleVersion> read_rule_version_row(const sql::Stmt& st) { return rule_version_from_row(st); }

std::string rule_engine_note() {
    return fmt::format("rule desk on closed bars; agents 0.1.0; history.db v{}", latest_schema_version());
}

Result<std::int64_t> insert_rule_version(sql::Db& db, std::int64_t rule_id, std::string_view name,
                                         std::string_view config_text, std::int64_t created_ms, std::string_view origin) {
    auto parsed = parse_json(config_text);
    const Json config = parsed ? std::move(*parsed) : Json(nullptr);
    CORVANE_TRY(next, db.query_int("SELECT COALESCE(MAX(version), 0) + 1 FROM rule_versions WHERE rule_id = ?1", rule_id));
    CORVANE_TRY(st, db.prepare("INSERT INTO rule_versions (rule_id, version, config, full_hash, behaviour_fp, "
                               "name_at_creation, created_ms, app_version, engine_note, origin, created_at_upgrade)\n"
                               "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
    st->bind(1, rule_id);
    st->bind(2, next->value_or(1));
    st->bind(3, config_text);
    st->bind(4, sha256_hex(config_text));
    st->bind(5, backtest_model::behaviour_fingerprint(config));
    st->bind(6, name);
    st->bind(7, created_ms);
    st->bind(8, app_version());
    st->bind(9, rule_engine_note());
    st->bind(10, origin);
    st->bind(11, std::int64_t{origin == "upgrade" ? 1 : 0});
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return db.last_insert_rowid();
}

Result<std::optional<RuleVersion>> rule_version_by_id(sql::Db& db, std::int64_t version_id) {
    return one_version(db, " FROM rule_versions WHERE id = ?1", version_id);
}

Result<std::optional<RuleVersion>> latest_rule_version(sql::Db& db, std::int64_t rule_id) {
    return one_version(db, " FROM rule_versions WHERE rule_id = ?1 ORDER BY version DESC LIMIT 1", rule_id);
}

Result<RuleDeployment> rule_deployment_from_row(const sql::Stmt& st) {
    RuleDeployment d;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(rule, row_get_i64(st, 1));
    CORVANE_TRY(version, row_get_i64(st, 2));
    CORVANE_TRY(mode, row_get_string(st, 3));
    CORVANE_TRY(symbols, row_get_string(st, 4));
    CORVANE_TRY(enabled, row_get_i64(st, 5));
    CORVANE_TRY(account, row_get_opt_i64(st, 6));
    CORVANE_TRY(from, row_get_i64(st, 7));
    CORVANE_TRY(to, row_get_opt_i64(st, 8));
    CORVANE_TRY(reason, row_get_string(st, 9));
    d.id = *id;
    d.rule_id = *rule;
    d.version_id = *version;
    d.mode = std::move(*mode);
    if (auto list = json_parse_string_list(*symbols)) d.symbols = std::move(*list);
    d.enabled = *enabled != 0;
    d.account_id = *account;
    d.from_ms = *from;
    d.to_ms = *to;
    d.reason = std::move(*reason);
    return d;
}

Result<std::vector<RuleVersion>> list_rule_versions(sql::Db& db, std::int64_t rule_id) {
    CORVANE_TRY(st, db.prepare(std::string(kVersionColumns) + " FROM rule_versions WHERE rule_id = ?1 ORDER BY version"));
    st->bind(1, rule_id);
    std::vector<RuleVersion> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(v, rule_version_from_row(*st));
        out.push_back(std::move(*v));
    }
    return out;
}

Result<std::optional<RuleDeployment>> active_rule_deployment(sql::Db& db, std::int64_t rule_id) {
    CORVANE_TRY(st, db.prepare(std::string(kDeploymentColumns) + " FROM rule_deployments WHERE rule_id = ?1 AND to_ms IS NULL"));
    st->bind(1, rule_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<RuleDeployment>{};
    CORVANE_TRY(d, rule_deployment_from_row(*st));
    return std::optional<RuleDeployment>{std::move(*d)};
}

Result<std::vector<RuleDeployment>> rule_deployment_history(sql::Db& db, std::int64_t rule_id) {
    CORVANE_TRY(st, db.prepare(std::string(kDeploymentColumns) + " FROM rule_deployments WHERE rule_id = ?1 ORDER BY from_ms, id"));
    st->bind(1, rule_id);
    std::vector<RuleDeployment> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(d, rule_deployment_from_row(*st));
        out.push_back(std::move(*d));
    }
    return out;
}

void write_rule_deployment(JsonWriter& w, const RuleDeployment& d) {
    w.begin_object()
        .field("id", d.id)
        .field("rule_id", d.rule_id)
        .field("version_id", d.version_id)
        .field("mode", d.mode)
        .key("symbols")
        .strings(d.symbols)
        .field("enabled", d.enabled)
        .field("account_id", d.account_id)
        .field("from_ms", d.from_ms)
        .field("to_ms", d.to_ms)
        .field("reason", d.reason)
        .end_object();
}

}  // namespace corvane::records
