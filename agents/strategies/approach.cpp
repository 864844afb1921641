#include "agents/strategies/approach.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::strategies {
namespace {

Error stale(std::string reason) {
    return Error{fmt::format("{}: {}", kApproachStale, reason), std::string(kApproachStale)};
}

std::string clean_symbol(std::string_view symbol) { return text::to_upper_ascii(text::trim(symbol)); }

std::optional<std::int64_t> parse_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// The snapshot a reference to this playbook version holds now (its wording and checklist).
Result<Json> playbook_version_snapshot(sql::Db& db, std::int64_t version_id) {
    auto st = db.prepare(
        "SELECT playbook_id, version, name, description, rationale, market_context FROM playbook_versions WHERE id = "
        "?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, version_id);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(stale("that playbook version no longer exists"));
    Json snap = {{"playbook_id", st->int64(0)}, {"version", st->int64(1)}, {"name", st->text(2)},
                 {"description", st->text(3)}, {"rationale", st->text(4)}, {"market_context", st->text(5)}};
    Json rules = Json::array();
    auto items = db.prepare(
        "SELECT id, grp, position, text, required FROM playbook_rules WHERE version_id = ?1 ORDER BY position, id");
    if (!items) return std::unexpected(items.error());
    items->bind(1, version_id);
    for (;;) {
        auto has = items->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) break;
        rules.push_back({{"id", items->int64(0)}, {"group", items->text(1)}, {"position", items->int64(2)},
                         {"text", items->text(3)}, {"required", items->int64(4) != 0}});
    }
    snap["rules"] = std::move(rules);
    return snap;
}

}  // namespace

std::optional<Error> check_ref_still_valid(sql::Db& db, const StratRefKey& ref) {
    if (ref.kind == "system") {
        if (ref.source_id != "trend_desk") return stale("that code desk is unknown");
        return std::nullopt;
    }
    if (ref.kind == "rule") {
        auto rule = parse_id(ref.source_id), version = parse_id(ref.version_id);
        if (!rule || !version) return stale("the rule version is unreadable");
        auto v = db.query_int("SELECT version FROM rule_versions WHERE id = ?1 AND rule_id = ?2", *version, *rule);
        if (!v) return v.error();
        if (!*v) return stale("that rule version no longer exists");
        return std::nullopt;
    }
    if (ref.kind == "plan") {
        auto plan = parse_id(ref.version_id);
        if (!plan) return stale("the plan is unreadable");
        auto v = db.query_int("SELECT id FROM strat_plans WHERE id = ?1", *plan);
        if (!v) return v.error();
        if (!*v) return stale("that plan no longer exists");
        return std::nullopt;
    }
    if (ref.kind == "playbook") {
        auto version = parse_id(ref.version_id);
        if (!version) return stale("the playbook version is unreadable");
        auto snap = playbook_version_snapshot(db, *version);
        if (!snap) return snap.error();
        const std::string source = std::to_string((*snap)["playbook_id"].get<std::int64_t>());
        if (source != ref.source_id || records::sha256_hex(to_json(*snap)) != ref.snapshot_hash)
            return stale("that playbook version's wording changed since you picked it");
        return std::nullopt;
    }
    return stale("unknown kind");
}

std::optional<std::string> parse_side(std::string_view side) {
    std::string s = text::to_upper_ascii(text::trim(side));
    if (s == "BUY" || s == "SELL") return s;
    return std::nullopt;
}

std::string approach_token_of(std::string_view identity, std::string_view symbol, std::string_view side) {
    const std::string text =
        fmt::format("approach-v1|{}|{}|{}", identity, clean_symbol(symbol), parse_side(side).value_or("?"));
    return records::sha256_hex(text).substr(0, 32);
}

Result<std::optional<std::string>> approach_token(sql::Db& db, ApproachKind kind, std::optional<std::int64_t> id,
                                                  std::string_view symbol, std::string_view side) {
    switch (kind) {
        case ApproachKind::Skip:
            return std::optional<std::string>{};
        case ApproachKind::NonePlanned:
            return std::optional<std::string>(approach_token_of("none", symbol, side));
        case ApproachKind::Reference: {
            auto st = db.prepare("SELECT id, kind, source_id, version_id, snapshot_hash FROM strat_refs WHERE id = ?1");
            if (!st) return std::unexpected(st.error());
            st->bind(1, id.value_or(0));
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return std::unexpected(stale("the approach you picked no longer exists"));
            const StratRefKey ref{st->int64(0), st->text(1), st->text(2), st->text(3), st->text(4)};
            st->reset();
            if (auto refused = check_ref_still_valid(db, ref)) return std::unexpected(*refused);
            const std::string identity = fmt::format("ref:{}|{}|{}", ref.id, ref.version_id, ref.snapshot_hash);
            return std::optional<std::string>(approach_token_of(identity, symbol, side));
        }
        case ApproachKind::Plan: {
            auto st = db.prepare("SELECT id, symbol, side, created_ms FROM strat_plans WHERE id = ?1");
            if (!st) return std::unexpected(st.error());
            st->bind(1, id.value_or(0));
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return std::unexpected(stale("the plan you wrote no longer exists"));
            const std::string plan_symbol = st->text(1), plan_side = st->text(2);
            const auto order_side = parse_side(side);
            if (clean_symbol(plan_symbol) != clean_symbol(symbol) || !order_side ||
                parse_side(plan_side) != order_side)
                return std::unexpected(
                    stale(fmt::format("your plan is for {} {}; write one for this order", plan_side, plan_symbol)));
            const std::string identity = fmt::format("plan:{}|{}", st->int64(0), st->int64(3));
            return std::optional<std::string>(approach_token_of(identity, symbol, side));
        }
    }
    return std::optional<std::string>{};
}

Result<std::string> approach_options(sql::Db& db) {
    JsonWriter w;
    w.begin_object();
    auto list = [&](const char* key, std::string_view sql, auto&& row) -> Status {
        auto st = db.prepare(sql);
        if (!st) return std::unexpected(st.error());
        w.key(key).begin_array();
        for (;;) {
            auto has = st->step();
            if (!has) return std::unexpected(has.error());
            if (!*has) break;
            w.begin_object();
            row(*st);
            w.end_object();
        }
        w.end_array();
        return {};
    };
    auto playbooks = list(
        "playbooks",
        "SELECT p.id, v.id, v.version, v.name, (SELECT COUNT(*) FROM playbook_rules r WHERE r.version_id = v.id) "
        "FROM playbooks p JOIN playbook_versions v ON v.playbook_id = p.id WHERE p.archived = 0 AND v.version = "
        "(SELECT MAX(version) FROM playbook_versions WHERE playbook_id = p.id) ORDER BY LOWER(v.name), p.id",
        [&](const sql::Stmt& st) {
            w.field("playbook_id", static_cast<long long>(st.int64(0)))
                .field("version_id", static_cast<long long>(st.int64(1)))
                .field("version", static_cast<long long>(st.int64(2)))
                .field("name", st.text(3))
                .field("rules", static_cast<long long>(st.int64(4)));
        });
    if (!playbooks) return std::unexpected(playbooks.error());
    auto rules = list("rules",
                      "SELECT r.id, v.id, v.version, r.name FROM rules r JOIN rule_versions v ON v.rule_id = r.id "
                      "WHERE v.version = (SELECT MAX(version) FROM rule_versions WHERE rule_id = r.id) ORDER BY "
                      "LOWER(r.name), r.id",
                      [&](const sql::Stmt& st) {
                          w.field("rule_id", static_cast<long long>(st.int64(0)))
                              .field("version_id", static_cast<long long>(st.int64(1)))
                              .field("version", static_cast<long long>(st.int64(2)))
                              .field("name", st.text(3));
                      });
    if (!rules) return std::unexpected(rules.error());
    auto saved = list("saved",
                      "SELECT s.id, r.id, r.kind, s.label, r.version_label FROM strat_saved s JOIN strat_refs r ON "
                      "r.id = s.ref_id WHERE s.archived_ms IS NULL AND r.kind IN ('playbook', 'rule') ORDER BY "
                      "LOWER(s.label), s.id",
                      [&](const sql::Stmt& st) {
                          w.field("saved_id", static_cast<long long>(st.int64(0)))
                              .field("ref_id", static_cast<long long>(st.int64(1)))
                              .field("kind", st.text(2))
                              .field("label", st.text(3))
                              .field("version_label", st.text(4));
                      });
    if (!saved) return std::unexpected(saved.error());
    w.end_object();
    return w.take();
}

Error approach_changed_error() { return stale("the approach, symbol or side changed since the preview; check the order again"); }

}  // namespace corvane::strategies
