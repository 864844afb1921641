#include "agents/trading_day/playbook_version.hpp"

#include "agents/records_db/shared_db.hpp"

namespace corvane::trading_day {

Result<std::optional<PlaybookVersion>> get_playbook_version(sql::Db& db, std::int64_t version_id) {
    PlaybookVersion v;
    {
        CORVANE_TRY(st, db.prepare("SELECT id, playbook_id, version, name, description, rationale, market_context, "
                                   "created_ms FROM playbook_versions WHERE id = ?1"));
        st->bind(1, version_id);
        CORVANE_TRY(row, st->step());
        if (!*row) return std::optional<PlaybookVersion>{};
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(playbook, records::row_get_i64(*st, 1));
        CORVANE_TRY(version, records::row_get_i64(*st, 2));
        CORVANE_TRY(name, records::row_get_string(*st, 3));
        CORVANE_TRY(description, records::row_get_string(*st, 4));
        CORVANE_TRY(rationale, records::row_get_string(*st, 5));
        CORVANE_TRY(context, records::row_get_string(*st, 6));
        CORVANE_TRY(created, records::row_get_i64(*st, 7));
        v.id = *id;
        v.playbook_id = *playbook;
        v.version = *version;
        v.name = std::move(*name);
        v.description = std::move(*description);
        v.rationale = std::move(*rationale);
        v.market_context = std::move(*context);
        v.created_ms = *created;
    }
    CORVANE_TRY(rules, journal::list_playbook_rules(db, version_id));
    v.rules = std::move(*rules);
    CORVANE_TRY(trades, db.query_int("SELECT COUNT(*) FROM journal_trade_playbooks WHERE version_id = ?1", version_id));
    v.trades = trades->value_or(0);
    // Later features' tables: missing on an older database, where nothing can use the version yet.
    auto optional_count = [&](const char* sql, std::int64_t& into) -> Status {
        auto n = db.query_int(sql, version_id);
        if (!n) {
            if (n.error().message.find("no such table") != std::string::npos) return {};
            return std::unexpected(n.error());
        }
        into = n->value_or(0);
        return {};
    };
    CORVANE_TRY(a, optional_count("SELECT COUNT(*) FROM trading_day_plan_playbooks WHERE version_id = ?1", v.day_plans));
    CORVANE_TRY(b, optional_count("SELECT COUNT(*) FROM prac_specs WHERE playbook_version_id = ?1", v.practice_sessions));
    CORVANE_TRY(c, optional_count("SELECT COUNT(*) FROM radar_revisions WHERE playbook_version_id = ?1", v.radar_setups));
    CORVANE_TRY(d, optional_count("SELECT COUNT(*) FROM strat_refs WHERE kind = 'playbook' AND version_id = ?1",
                                  v.strategy_refs));
    return std::optional<PlaybookVersion>{std::move(v)};
}

void write_playbook_version(JsonWriter& w, const PlaybookVersion& v) {
    w.begin_object()
        .field("id", v.id)
        .field("playbook_id", v.playbook_id)
        .field("version", v.version)
        .field("name", v.name)
        .field("description", v.description)
        .field("rationale", v.rationale)
        .field("market_context", v.market_context)
        .field("created_ms", v.created_ms)
        .key("rules")
        .begin_array();
    for (const auto& r : v.rules)
        w.begin_object()
            .field("id", r.id)
            .field("group", r.group)
            .field("position", r.position)
            .field("text", r.text)
            .field("required", r.required)
            .end_object();
    w.end_array()
        .field("trades", v.trades)
        .field("day_plans", v.day_plans)
        .field("radar_setups", v.radar_setups)
        .field("practice_sessions", v.practice_sessions)
        .field("strategy_refs", v.strategy_refs)
        .end_object();
}

}  // namespace corvane::trading_day
