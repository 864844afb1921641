#include "agents/records/attribution.hpp"

#include "agents/records/identity.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::records {
namespace {

// Steps through a statement's rows, calling read(st) for each; the first failure ends it.
template <class F>
Status each_row(sql::Db& db, std::string_view sql, F&& read) {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    for (;;) {
        auto has = st->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) return {};
        if (auto r = read(*st); !r) return r;
    }
}

}  // namespace

Result<bool> strat_pieces_present(sql::Db& db) {
    CORVANE_TRY(v, db.query_int("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
                                "strat_pieces"));
    return v->value_or(0) != 0;
}

Result<TradeStrategyLinks> load_trade_strategy_links(sql::Db& db) {
    TradeStrategyLinks l;
    CORVANE_TRY(present, strat_pieces_present(db));
    if (!*present) return l;
    auto pieces = each_row(db, "SELECT trade_id, entry_id FROM strat_pieces", [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(t, row_get_i64(st, 0));
        CORVANE_TRY(e, row_get_i64(st, 1));
        l.pieces[*t] = *e;
        return {};
    });
    if (!pieces) return std::unexpected(pieces.error());
    auto entries = each_row(db,
                            "SELECT id, captured_state, captured_ref_id, captured_plan_id FROM strat_entries "
                            "WHERE id IN (SELECT entry_id FROM strat_pieces)",
                            [&](const sql::Stmt& st) -> Status {
                                CORVANE_TRY(id, row_get_i64(st, 0));
                                CORVANE_TRY(state, row_get_string(st, 1));
                                CORVANE_TRY(ref, row_get_opt_i64(st, 2));
                                CORVANE_TRY(plan, row_get_opt_i64(st, 3));
                                l.entries[*id] = {std::move(*state), *ref, *plan};
                                return {};
                            });
    if (!entries) return std::unexpected(entries.error());
    auto assertions = each_row(
        db,
        "SELECT a.target, a.target_id, a.id, a.state, a.ref_id, a.plan_id FROM strat_assertions a\n"
        "              WHERE a.id = (SELECT MAX(b.id) FROM strat_assertions b WHERE b.target = a.target AND "
        "b.target_id = a.target_id)",
        [&](const sql::Stmt& st) -> Status {
            CORVANE_TRY(target, row_get_string(st, 0));
            CORVANE_TRY(target_id, row_get_i64(st, 1));
            CORVANE_TRY(id, row_get_i64(st, 2));
            CORVANE_TRY(state, row_get_string(st, 3));
            CORVANE_TRY(ref, row_get_opt_i64(st, 4));
            CORVANE_TRY(plan, row_get_opt_i64(st, 5));
            l.assertions[{std::move(*target), *target_id}] = {*ref, *plan, std::move(*state), *id};
            return {};
        });
    if (!assertions) return std::unexpected(assertions.error());
    CORVANE_TRY(conflicts, open_conflict_trade_ids(db));
    l.conflicts = std::move(*conflicts);
    auto refs = each_row(db, "SELECT id, name_at_ref, version_label, kind, source_id FROM strat_refs",
                         [&](const sql::Stmt& st) -> Status {
                             CORVANE_TRY(id, row_get_i64(st, 0));
                             CORVANE_TRY(name, row_get_string(st, 1));
                             CORVANE_TRY(label, row_get_string(st, 2));
                             CORVANE_TRY(kind, row_get_string(st, 3));
                             CORVANE_TRY(source, row_get_string(st, 4));
                             l.ref_names[*id] = {std::move(*name), std::move(*label)};
                             l.ref_kinds[*id] = {std::move(*kind), std::move(*source)};
                             return {};
                         });
    if (!refs) return std::unexpected(refs.error());
    auto plans = each_row(db, "SELECT id, origin FROM strat_plans", [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(id, row_get_i64(st, 0));
        CORVANE_TRY(origin, row_get_string(st, 1));
        l.plan_origins[*id] = std::move(*origin);
        return {};
    });
    if (!plans) return std::unexpected(plans.error());
    return l;
}

TradeStrategyLink trade_strategy_link(const TradeStrategyLinks& l, std::int64_t trade_id) {
    TradeStrategyLink link;
    link.state = "not_recorded";
    const TradeStrategyLinks::Assertion* on_entry = nullptr;
    if (auto p = l.pieces.find(trade_id); p != l.pieces.end()) {
        link.entry_id = p->second;
        if (auto e = l.entries.find(p->second); e != l.entries.end()) {
            link.state = e->second.state;
            link.ref_id = e->second.ref_id;
            link.plan_id = e->second.plan_id;
        }
        if (auto a = l.assertions.find({"entry", p->second}); a != l.assertions.end()) on_entry = &a->second;
    }
    const TradeStrategyLinks::Assertion* on_trade = nullptr;
    if (auto a = l.assertions.find({"trade", trade_id}); a != l.assertions.end()) on_trade = &a->second;
    const TradeStrategyLinks::Assertion* winner = on_entry;
    if (on_trade && (!winner || on_trade->id > winner->id)) winner = on_trade;
    link.identity_conflict = l.conflicts.contains(trade_id);
    if (winner && winner->state != "cleared") {
        link.state = winner->state;
        link.ref_id = winner->ref_id;
        link.plan_id = winner->plan_id;
        link.asserted = true;
    }
    return link;
}

std::optional<std::string> strategy_link_kind(const TradeStrategyLinks& l, const TradeStrategyLink& link) {
    if (link.ref_id) {
        auto k = l.ref_kinds.find(*link.ref_id);
        if (k == l.ref_kinds.end()) return std::nullopt;
        return k->second.first;
    }
    if (link.plan_id) return std::string("plan");
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> strategy_link_names(const TradeStrategyLinks& l,
                                                                        const TradeStrategyLink& link) {
    if (link.ref_id) {
        auto n = l.ref_names.find(*link.ref_id);
        if (n == l.ref_names.end()) return std::nullopt;
        return n->second;
    }
    if (link.plan_id) {
        auto o = l.plan_origins.find(*link.plan_id);
        const bool ai = o != l.plan_origins.end() && o->second == "ai";
        return std::pair<std::string, std::string>{ai ? "The lead's plan" : "Your quick plan",
                                                   "plan #" + text::i64_to_string(*link.plan_id)};
    }
    return std::nullopt;
}

std::string_view capture_state_label(std::string_view state) {
    if (state == "captured") return "Selected before entry";
    if (state == "recovered") return "Recovered from the app's records";
    if (state == "selected_after_entry") return "Assigned after entry";
    if (state == "assigned_after_close") return "Assigned after close";
    if (state == "none_planned") return "No planned strategy";
    if (state == "mixed") return "Mixed";
    return "Not recorded";
}

TradeStrategyView trade_strategy_view(const TradeStrategyLinks& l, std::int64_t trade_id) {
    const TradeStrategyLink link = trade_strategy_link(l, trade_id);
    TradeStrategyView v;
    v.state = link.state;
    v.label = link.identity_conflict ? "Identity conflict: check records" : std::string(capture_state_label(link.state));
    v.unknown = link.identity_conflict || link.state == "not_recorded";
    v.strategy_kind = strategy_link_kind(l, link);
    if (auto names = strategy_link_names(l, link)) {
        v.strategy_name = names->first;
        v.strategy_version = names->second;
    }
    v.identity_conflict = link.identity_conflict;
    v.asserted = link.asserted;
    v.has_entry = link.entry_id.has_value();
    return v;
}

TradeApproach trade_approach(const TradeStrategyLinks& links, std::int64_t trade_id) {
    TradeStrategyView v = trade_strategy_view(links, trade_id);
    TradeApproach a;
    a.state = std::move(v.state);
    a.text = std::move(v.label);
    a.needs_review = v.unknown;
    a.conflict = v.identity_conflict;
    a.retrospective = v.asserted;
    a.linked = v.has_entry;
    a.kind = std::move(v.strategy_kind);
    a.name = std::move(v.strategy_name);
    a.version_label = std::move(v.strategy_version);
    return a;
}

void write_trade_approach(JsonWriter& w, const TradeApproach& a) {
    w.begin_object()
        .field("state", a.state)
        .field("text", a.text)
        .field("needs_review", a.needs_review)
        .field("conflict", a.conflict)
        .field("retrospective", a.retrospective)
        .field("linked", a.linked)
        .field("kind", a.kind)
        .field("name", a.name)
        .field("version_label", a.version_label)
        .end_object();
}

std::optional<std::pair<std::string, std::string>> intent_strategy_label(const TradeStrategyLinks& links,
                                                                         std::optional<std::int64_t> ref_id,
                                                                         std::optional<std::int64_t> plan_id) {
    TradeStrategyLink link;
    link.ref_id = ref_id;
    link.plan_id = plan_id;
    return strategy_link_names(links, link);
}

std::optional<std::string> intent_strategy_kind(const TradeStrategyLinks& links, std::optional<std::int64_t> ref_id,
                                                std::optional<std::int64_t> plan_id) {
    TradeStrategyLink link;
    link.ref_id = ref_id;
    link.plan_id = plan_id;
    return strategy_link_kind(links, link);
}

}  // namespace corvane::records
