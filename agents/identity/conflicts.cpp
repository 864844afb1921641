#include "agents/identity/conflicts.hpp"

#include <array>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::identity {
namespace {

constexpr std::string_view kSelectOpen =
    "SELECT id, account_id, kind, trade_ids, evidence, preview, status, created_ms, resolved_ms, resolution "
    "FROM trade_identity_conflicts WHERE status = 'open' ORDER BY status = 'open' DESC, id DESC";
constexpr std::string_view kSelectAll =
    "SELECT id, account_id, kind, trade_ids, evidence, preview, status, created_ms, resolved_ms, resolution "
    "FROM trade_identity_conflicts WHERE 1 = 1 ORDER BY status = 'open' DESC, id DESC";
constexpr std::string_view kSelectById =
    "SELECT id, account_id, kind, trade_ids, evidence, preview, status, created_ms, resolved_ms, resolution "
    "FROM trade_identity_conflicts WHERE id = ?1 ORDER BY status = 'open' DESC, id DESC";

constexpr std::array<std::string_view, 17> kFactsKeys = {
    "ext_id", "position_id", "deal_id", "pos_state", "symbol", "side",    "lots",     "open_price", "close_price",
    "sl",     "tp",          "profit",  "swap",      "commission", "open_ms", "close_ms", "from"};
constexpr std::array<std::string_view, 4> kRowKeys = {"trade_id", "status", "facts", "work"};
constexpr std::array<std::string_view, 3> kPreviewKeys = {"rows", "record", "twin"};

// The members of a record given as an object (by key) or as an array (by position).
template <std::size_t N>
Result<std::array<const Json*, N>> record_slots(const Json& v, const std::array<std::string_view, N>& keys,
                                                std::string_view what) {
    std::array<const Json*, N> slots{};
    if (v.is_array()) {
        if (v.size() < N) return fail(fmt::format("invalid length {}, expected {} with {} elements", v.size(), what, N));
        for (std::size_t i = 0; i < N; ++i) slots[i] = &v[i];
        return slots;
    }
    if (!v.is_object()) return fail(json_invalid_type(v, std::string(what)));
    for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < N; ++i)
            if (it.key() == keys[i]) slots[i] = &*it;
    }
    return slots;
}

Status missing(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

Result<std::optional<std::int64_t>> opt_int(const Json* v) {
    if (!v || v->is_null()) return std::optional<std::int64_t>{};
    CORVANE_TRY(i, json_as_i64(*v));
    return std::optional<std::int64_t>{*i};
}

bool is_string(const Json& v, std::string_view text) { return v.is_string() && v.get<std::string>() == text; }

std::string number_text(std::optional<std::int64_t> v) { return v ? fmt::format("#{}", *v) : std::string("?"); }

std::optional<std::int64_t> evidence_id(const Json& evidence, std::string_view key) {
    if (!evidence.is_object()) return std::nullopt;
    auto it = evidence.find(std::string(key));
    if (it == evidence.end()) return std::nullopt;
    return json_exact_i64(*it);
}

// Whether the records no longer look as the check saw them (figures are not compared).
Result<bool> is_stale(sql::Db& db, const Preview& preview) {
    for (const auto& row : preview.rows) {
        CORVANE_TRY(now, records::identity_row_by_id(db, row.trade_id));
        if (!*now) return true;
        const auto& t = **now;
        if (t.status != "active" || t.facts.ext_id != row.facts.ext_id || t.facts.deal_id != row.facts.deal_id)
            return true;
    }
    return false;
}

void explain(IdentityConflictView& v) {
    const Json& ev = v.evidence;
    const auto P = number_text(evidence_id(ev, "position_id"));
    const auto D = evidence_id(ev, "deal_id");
    const auto F = evidence_id(ev, "final_deal_id");
    const auto R = evidence_id(ev, "recorded_deal_id");
    const auto S = evidence_id(ev, "reported_deal_id");
    const std::string subject =
        number_text(v.preview.rows.empty() ? std::nullopt : std::optional<std::int64_t>(v.preview.rows[0].facts.ext_id));
    const std::string source =
        v.preview.record && v.preview.record->from == "import" ? "the statement" : "MetaTrader";
    const std::string final_note =
        F ? fmt::format(" Its final close was deal #{}, which isn't recorded yet.", *F) : std::string();
    if (v.kind == "mt5_partial_dup") {
        if (v.preview.rows.size() < 2) {
            v.title = "A partial close under its position's number";
            v.explanation = fmt::format(
                "Position {} was closed in parts. An older Gantrel recorded the partial close (deal {}) under the "
                "position's own number.{} It wasn't moved by itself because the records don't prove it on their own. "
                "Nothing was changed: decide below.",
                P, number_text(D), final_note);
        } else {
            v.title = "A closing piece recorded twice";
            v.explanation = fmt::format(
                "Position {} was closed in parts. An older Gantrel recorded the partial close (deal {}) under the "
                "position's own number, and it was recorded again under its deal number. MetaTrader's records show "
                "deal {} belongs to position {}.{} Nothing was changed: decide below.",
                P, number_text(D), number_text(D), P, final_note);
        }
    } else if (v.kind == "mt5_final_missing") {
        v.title = "A final close that can't be recorded";
        const bool legacy = ev.is_object() && ev.contains("source") && is_string(ev["source"], "legacy_sync");
        if (legacy)
            v.explanation = fmt::format(
                "MetaTrader reported other figures for {} than the journal holds. With an Gantrel older than 3.04 this "
                "usually means a partial close took the position's number, so the final close can't be recorded. "
                "Update Gantrel to 3.04 (Settings → Connect MetaTrader), or import a statement taken after the "
                "position closed, to settle it.",
                subject);
        else
            v.explanation = fmt::format(
                "{} holds figures that don't match position {}'s final close (deal {}), as {} reports it. Nothing was "
                "changed: decide below.",
                subject, P, number_text(F), source);
    } else if (v.kind == "import_deal_on_conflict") {
        v.title = "A deal number attached to other figures";
        v.explanation = fmt::format(
            "An earlier statement import attached deal {} to {} while their figures disagreed. The deal number may "
            "belong to another closing piece. Nothing else was changed: decide below.",
            number_text(D ? D : R), subject);
    } else {
        v.title = "Record numbers that disagree";
        v.explanation = fmt::format("{} is recorded with deal {}, but {} reports deal {} for it. Nothing was changed: "
                                    "decide below.",
                                    subject, number_text(R), source, number_text(S ? S : F));
    }
}

void offer_actions(IdentityConflictView& v, bool stale) {
    const Preview& p = v.preview;
    if (!stale && v.kind == "mt5_partial_dup" && p.twin && p.twin->deal_id) {
        std::vector<const Row*> worked;
        for (const auto& r : p.rows)
            if (!r.work.empty()) worked.push_back(&r);
        if (worked.empty()) {
            v.actions.push_back({"merge",
                                 p.rows.empty() ? std::nullopt : std::optional<std::int64_t>(p.rows[0].trade_id),
                                 "These are the same closing piece"});
        } else {
            for (const Row* r : worked)
                v.actions.push_back(
                    {"merge", r->trade_id,
                     fmt::format("These are the same closing piece: keep #{}'s notes", r->facts.ext_id)});
        }
    }
    if (!stale && p.record && p.record->deal_id)
        v.actions.push_back({"statement", std::nullopt,
                             p.record->from == "import" ? "Use the statement" : "Use MetaTrader's record"});
    if (!stale && v.kind == "import_deal_on_conflict")
        v.actions.push_back({"clear_deal", std::nullopt, "Keep the journal's figures and remove the deal number"});
    v.actions.push_back({"dismiss", std::nullopt, p.rows.size() < 2 ? "Keep as it is" : "Keep both"});
}

Result<IdentityConflict> map_conflict(const sql::Stmt& st) {
    IdentityConflict c;
    CORVANE_TRY(id, records::row_get_i64(st, 0));
    CORVANE_TRY(account, records::row_get_i64(st, 1));
    CORVANE_TRY(kind, records::row_get_string(st, 2));
    CORVANE_TRY(ids, records::row_get_string(st, 3));
    CORVANE_TRY(evidence, records::row_get_string(st, 4));
    CORVANE_TRY(preview, records::row_get_string(st, 5));
    CORVANE_TRY(status, records::row_get_string(st, 6));
    CORVANE_TRY(created, records::row_get_i64(st, 7));
    CORVANE_TRY(resolved, records::row_get_opt_i64(st, 8));
    CORVANE_TRY(resolution, records::row_get_opt_string(st, 9));
    c.id = *id;
    c.account_id = *account;
    c.kind = std::move(*kind);
    c.trade_ids = std::move(*ids);
    c.evidence = std::move(*evidence);
    c.preview = std::move(*preview);
    c.status = std::move(*status);
    c.created_ms = *created;
    c.resolved_ms = *resolved;
    c.resolution = std::move(*resolution);
    return c;
}

}  // namespace

std::optional<std::int64_t> json_exact_i64(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    auto i = json_as_i64(v);
    if (!i) return std::nullopt;
    return *i;
}

std::vector<std::int64_t> json_id_list(const Json& v, std::string_view key) {
    std::vector<std::int64_t> out;
    if (!v.is_object()) return out;
    auto it = v.find(std::string(key));
    if (it == v.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (auto i = json_exact_i64(e)) out.push_back(*i);
    return out;
}

Result<Facts> facts_from_value(const Json& v) {
    CORVANE_TRY(s, record_slots(v, kFactsKeys, "Facts"));
    const auto& slot = *s;
    Facts f;
    if (!slot[0]) return std::unexpected(missing("ext_id").error());
    CORVANE_TRY(ext, json_as_i64(*slot[0]));
    f.ext_id = *ext;
    CORVANE_TRY_ASSIGN(f.position_id, opt_int(slot[1]));
    CORVANE_TRY_ASSIGN(f.deal_id, opt_int(slot[2]));
    if (slot[3] && !slot[3]->is_null()) {
        CORVANE_TRY(ps, json_as_string(*slot[3]));
        f.pos_state = std::move(*ps);
    }
    std::string* texts[] = {&f.symbol, &f.side};
    for (int i = 0; i < 2; ++i) {
        if (!slot[4 + i]) return std::unexpected(missing(kFactsKeys[4 + i]).error());
        CORVANE_TRY_ASSIGN(*texts[i], json_as_string(*slot[4 + i]));
    }
    double* floats[] = {&f.lots, &f.open_price, &f.close_price, &f.sl, &f.tp, &f.profit, &f.swap, &f.commission};
    for (int i = 0; i < 8; ++i) {
        if (!slot[6 + i]) return std::unexpected(missing(kFactsKeys[6 + i]).error());
        CORVANE_TRY_ASSIGN(*floats[i], json_as_f64(*slot[6 + i]));
    }
    std::int64_t* times[] = {&f.open_ms, &f.close_ms};
    for (int i = 0; i < 2; ++i) {
        if (!slot[14 + i]) return std::unexpected(missing(kFactsKeys[14 + i]).error());
        CORVANE_TRY_ASSIGN(*times[i], json_as_i64(*slot[14 + i]));
    }
    if (!slot[16]) return std::unexpected(missing("from").error());
    CORVANE_TRY_ASSIGN(f.from, json_as_string(*slot[16]));
    return f;
}

Result<std::optional<Facts>> optional_facts_from_value(const Json& v) {
    if (v.is_null()) return std::optional<Facts>{};
    CORVANE_TRY(f, facts_from_value(v));
    return std::optional<Facts>{std::move(*f)};
}

Result<std::vector<Row>> preview_rows_from_value(const Json& v) {
    if (!v.is_array()) return fail(json_invalid_type(v, "a sequence"));
    std::vector<Row> rows;
    for (const auto& e : v) {
        CORVANE_TRY(s, record_slots(e, kRowKeys, "Row"));
        const auto& slot = *s;
        Row r;
        if (!slot[0]) return std::unexpected(missing("trade_id").error());
        CORVANE_TRY_ASSIGN(r.trade_id, json_as_i64(*slot[0]));
        if (!slot[1]) return std::unexpected(missing("status").error());
        CORVANE_TRY_ASSIGN(r.status, json_as_string(*slot[1]));
        if (!slot[2]) return std::unexpected(missing("facts").error());
        CORVANE_TRY_ASSIGN(r.facts, facts_from_value(*slot[2]));
        if (slot[3] && !slot[3]->is_null()) {
            if (!slot[3]->is_array()) return fail(json_invalid_type(*slot[3], "a sequence"));
            for (const auto& w : *slot[3]) {
                CORVANE_TRY(label, json_as_string(w));
                r.work.push_back(std::move(*label));
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

Result<Preview> preview_from_value(const Json& v) {
    CORVANE_TRY(s, record_slots(v, kPreviewKeys, "Preview"));
    const auto& slot = *s;
    Preview p;
    if (!slot[0]) return std::unexpected(missing("rows").error());
    CORVANE_TRY_ASSIGN(p.rows, preview_rows_from_value(*slot[0]));
    if (slot[1]) CORVANE_TRY_ASSIGN(p.record, optional_facts_from_value(*slot[1]));
    if (slot[2]) CORVANE_TRY_ASSIGN(p.twin, optional_facts_from_value(*slot[2]));
    return p;
}

Result<Preview> read_preview(std::string_view text) {
    CORVANE_TRY(v, parse_json_strict(text));
    return preview_from_value(*v);
}

Result<std::vector<IdentityConflict>> query_identity_conflicts(sql::Db& db, ConflictSelection which, std::int64_t id) {
    const std::string_view sql = which == ConflictSelection::Open  ? kSelectOpen
                                 : which == ConflictSelection::All ? kSelectAll
                                                                   : kSelectById;
    CORVANE_TRY(st, db.prepare(sql));
    if (which == ConflictSelection::ById) st->bind(1, id);
    std::vector<IdentityConflict> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(c, map_conflict(*st));
        out.push_back(std::move(*c));
    }
    return out;
}

Result<IdentityConflictView> identity_conflict_view(sql::Db& db, const IdentityConflict& c) {
    IdentityConflictView v;
    v.id = c.id;
    v.account_id = c.account_id;
    v.kind = c.kind;
    v.status = c.status;
    v.created_ms = c.created_ms;
    v.resolved_ms = c.resolved_ms;
    if (auto ids = json_parse_i64_list(c.trade_ids)) v.trade_ids = std::move(*ids);
    if (auto ev = parse_json(c.evidence)) v.evidence = std::move(*ev);
    if (auto p = read_preview(c.preview)) v.preview = std::move(*p);
    if (c.resolution)
        if (auto r = parse_json(*c.resolution)) v.resolution = std::move(*r);

    CORVANE_TRY(account, accounts::get_trading_account_conn(db, c.account_id));
    v.account_label = *account ? accounts::account_label(**account) : fmt::format("account {}", c.account_id);
    CORVANE_TRY(stale, is_stale(db, v.preview));
    explain(v);
    if (v.status == "open") offer_actions(v, *stale);
    const bool superseded = v.resolution.is_object() && v.resolution.contains("action") &&
                            is_string(v.resolution["action"], "superseded");
    v.undo = v.status != "open" && !superseded;
    return v;
}

Result<std::optional<IdentityConflictView>> identity_conflict_by_id(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(rows, query_identity_conflicts(db, ConflictSelection::ById, id));
    if (rows->empty()) return std::optional<IdentityConflictView>{};
    CORVANE_TRY(v, identity_conflict_view(db, rows->front()));
    return std::optional<IdentityConflictView>{std::move(*v)};
}

Result<std::vector<IdentityConflictView>> list_identity_conflicts(sql::Db& db, bool all) {
    CORVANE_TRY(rows, query_identity_conflicts(db, all ? ConflictSelection::All : ConflictSelection::Open));
    std::vector<IdentityConflictView> out;
    out.reserve(rows->size());
    for (const auto& c : *rows) {
        CORVANE_TRY(v, identity_conflict_view(db, c));
        out.push_back(std::move(*v));
    }
    return out;
}

Result<std::vector<IdentityConflictView>> list_identity_conflicts(records::SharedDb& shared, bool all) {
    auto g = shared.lock();
    return list_identity_conflicts(g.db(), all);
}

void write_identity_conflict_view(JsonWriter& w, const IdentityConflictView& v) {
    w.begin_object()
        .field("id", static_cast<long long>(v.id))
        .field("account_id", static_cast<long long>(v.account_id))
        .field("account_label", v.account_label)
        .field("kind", v.kind)
        .field("title", v.title)
        .field("explanation", v.explanation)
        .key("trade_ids")
        .begin_array();
    for (auto id : v.trade_ids) w.value(static_cast<long long>(id));
    w.end_array().field("evidence", v.evidence).key("preview").raw(records::identity_preview_json(v.preview));
    w.field("status", v.status)
        .field("created_ms", static_cast<long long>(v.created_ms))
        .key("resolved_ms");
    if (v.resolved_ms) w.value(static_cast<long long>(*v.resolved_ms));
    else w.null();
    w.field("resolution", v.resolution).key("actions").begin_array();
    for (const auto& a : v.actions) {
        w.begin_object().field("key", a.key).key("keep");
        if (a.keep) w.value(static_cast<long long>(*a.keep));
        else w.null();
        w.field("label", a.label).end_object();
    }
    w.end_array().field("undo", v.undo).end_object();
}

std::string identity_conflict_view_json(const IdentityConflictView& v) {
    JsonWriter w;
    write_identity_conflict_view(w, v);
    return w.take();
}

std::string identity_conflict_list_json(const std::vector<IdentityConflictView>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& v : list) write_identity_conflict_view(w, v);
    w.end_array();
    return w.take();
}

}  // namespace corvane::identity
