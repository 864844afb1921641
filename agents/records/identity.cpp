#include "agents/records/identity.hpp"

#include <fmt/format.h>

#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"

namespace corvane::records {
namespace {

constexpr const char* kLog = "corvane_agents::records";

constexpr std::string_view kIdentityColumns =
    "SELECT id, status, ext_id, position_id, deal_id, pos_state, symbol, side, lots, open_price, close_price, sl, tp, "
    "profit, swap, commission, open_ms, close_ms, COALESCE(identity_src, '') FROM closed_trades WHERE id = ?1";

Result<IdentityRow> map_identity_row(const sql::Stmt& st) {
    IdentityRow r;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(status, row_get_string(st, 1));
    CORVANE_TRY(ext, row_get_i64(st, 2));
    CORVANE_TRY(pos, row_get_opt_i64(st, 3));
    CORVANE_TRY(deal, row_get_opt_i64(st, 4));
    CORVANE_TRY(pos_state, row_get_opt_string(st, 5));
    CORVANE_TRY(symbol, row_get_string(st, 6));
    CORVANE_TRY(side, row_get_string(st, 7));
    double* floats[] = {&r.facts.lots, &r.facts.open_price, &r.facts.close_price, &r.facts.sl,
                        &r.facts.tp,   &r.facts.profit,     &r.facts.swap,        &r.facts.commission};
    for (int i = 0; i < 8; ++i) {
        CORVANE_TRY(v, row_get_f64(st, 8 + i));
        *floats[i] = *v;
    }
    CORVANE_TRY(open_ms, row_get_i64(st, 16));
    CORVANE_TRY(close_ms, row_get_i64(st, 17));
    CORVANE_TRY(from, row_get_string(st, 18));
    r.trade_id = *id;
    r.status = std::move(*status);
    r.facts.ext_id = *ext;
    r.facts.position_id = *pos;
    r.facts.deal_id = *deal;
    r.facts.pos_state = std::move(*pos_state);
    r.facts.symbol = std::move(*symbol);
    r.facts.side = std::move(*side);
    r.facts.open_ms = *open_ms;
    r.facts.close_ms = *close_ms;
    r.facts.from = std::move(*from);
    return r;
}

Result<bool> exists(sql::Db& db, std::string_view sql, std::int64_t trade_id) {
    CORVANE_TRY(v, db.query_int(sql, trade_id));
    return v->value_or(0) != 0;
}

std::string ids_json(const std::vector<std::int64_t>& ids) {
    JsonWriter w;
    w.begin_array();
    for (auto id : ids) w.value(static_cast<long long>(id));
    w.end_array();
    return w.take();
}

// A stored trade-id list, when it is an array of whole numbers.
std::optional<std::vector<std::int64_t>> read_ids(const std::string& text) {
    auto v = json_parse_i64_list(text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

Json opt_i64_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

}  // namespace

void write_identity_facts(JsonWriter& w, const IdentityFacts& f) {
    auto opt = [](const std::optional<std::int64_t>& v) -> std::optional<long long> {
        if (!v) return std::nullopt;
        return static_cast<long long>(*v);
    };
    w.begin_object()
        .field("ext_id", static_cast<long long>(f.ext_id))
        .field("position_id", opt(f.position_id))
        .field("deal_id", opt(f.deal_id))
        .field("pos_state", f.pos_state)
        .field("symbol", f.symbol)
        .field("side", f.side)
        .field("lots", f.lots)
        .field("open_price", f.open_price)
        .field("close_price", f.close_price)
        .field("sl", f.sl)
        .field("tp", f.tp)
        .field("profit", f.profit)
        .field("swap", f.swap)
        .field("commission", f.commission)
        .field("open_ms", static_cast<long long>(f.open_ms))
        .field("close_ms", static_cast<long long>(f.close_ms))
        .field("from", f.from)
        .end_object();
}

void write_identity_row(JsonWriter& w, const IdentityRow& r) {
    w.begin_object().field("trade_id", static_cast<long long>(r.trade_id)).field("status", r.status).key("facts");
    write_identity_facts(w, r.facts);
    w.key("work").strings(r.work).end_object();
}

std::string identity_preview_json(const IdentityPreview& p) {
    JsonWriter w;
    w.begin_object().key("rows").begin_array();
    for (const auto& r : p.rows) write_identity_row(w, r);
    w.end_array().key("record");
    if (p.record) write_identity_facts(w, *p.record);
    else w.null();
    w.key("twin");
    if (p.twin) write_identity_facts(w, *p.twin);
    else w.null();
    w.end_object();
    return w.take();
}

Result<std::optional<IdentityRow>> identity_row_by_id(sql::Db& db, std::int64_t trade_id) {
    CORVANE_TRY(lent, db.lease(kIdentityColumns));
    auto& st = lent->stmt();
    st.bind(1, trade_id);
    CORVANE_TRY(has, st.step());
    if (!*has) return std::optional<IdentityRow>{};
    CORVANE_TRY(row, map_identity_row(st));
    return std::optional<IdentityRow>{std::move(*row)};
}

Result<std::optional<IdentityFacts>> latest_import_observation(sql::Db& db, std::int64_t trade_id,
                                                               std::optional<std::int64_t> batch) {
    CORVANE_TRY(st, db.prepare(
                        "SELECT o.symbol, o.side, o.lots, o.open_price, o.close_price, o.sl, o.tp, o.profit, o.swap, "
                        "o.commission, o.open_ms, o.close_ms, o.position_id, o.deal_id, t.ext_id "
                        "FROM trade_observations o JOIN closed_trades t ON t.id = o.trade_id "
                        "LEFT JOIN import_batches b ON b.id = o.batch_id "
                        "WHERE o.trade_id = ?1 AND o.source = 'import' AND b.undone_ms IS NULL "
                        "AND (?2 IS NULL OR o.batch_id = ?2) ORDER BY o.id DESC LIMIT 1"));
    st->bind(1, trade_id).bind(2, batch);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<IdentityFacts>{};
    IdentityFacts f;
    CORVANE_TRY(symbol, row_get_string(*st, 0));
    CORVANE_TRY(side, row_get_string(*st, 1));
    double* floats[] = {&f.lots, &f.open_price, &f.close_price, &f.sl, &f.tp, &f.profit, &f.swap, &f.commission};
    for (int i = 0; i < 8; ++i) {
        CORVANE_TRY(v, row_get_f64(*st, 2 + i));
        *floats[i] = *v;
    }
    CORVANE_TRY(open_ms, row_get_i64(*st, 10));
    CORVANE_TRY(close_ms, row_get_i64(*st, 11));
    CORVANE_TRY(pos, row_get_opt_i64(*st, 12));
    CORVANE_TRY(deal, row_get_opt_i64(*st, 13));
    CORVANE_TRY(ext, row_get_i64(*st, 14));
    f.symbol = std::move(*symbol);
    f.side = std::move(*side);
    f.open_ms = *open_ms;
    f.close_ms = *close_ms;
    f.position_id = *pos;
    f.deal_id = *deal;
    f.ext_id = *ext;
    f.from = "import";
    return std::optional<IdentityFacts>{std::move(f)};
}

Result<std::optional<DealEnrichment>> import_deal_enrichment(sql::Db& db, std::int64_t trade_id) {
    CORVANE_TRY(st, db.prepare("SELECT c.batch_id, c.after FROM import_changes c "
                               "LEFT JOIN import_batches b ON b.id = c.batch_id "
                               "WHERE c.trade_id = ?1 AND c.kind = 'enrich' AND c.field = 'deal_id' "
                               "AND b.undone_ms IS NULL AND EXISTS (SELECT 1 FROM import_conflicts k "
                               "  WHERE k.batch_id = c.batch_id AND k.trade_id = c.trade_id "
                               "  AND (k.resolved_ms IS NULL OR k.resolution = 'keep')) "
                               "ORDER BY c.id DESC LIMIT 1"));
    st->bind(1, trade_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<DealEnrichment>{};
    CORVANE_TRY(batch, row_get_i64(*st, 0));
    CORVANE_TRY(after, row_get_opt_string(*st, 1));
    if (!*after) return std::optional<DealEnrichment>{};
    auto v = parse_json(**after);
    if (!v || !v->is_number_integer()) return std::optional<DealEnrichment>{};
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::optional<DealEnrichment>{};
    return std::optional<DealEnrichment>{DealEnrichment{*batch, v->get<std::int64_t>()}};
}

Result<std::vector<std::string>> journal_work(sql::Db& db, std::int64_t trade_id) {
    struct Probe {
        const char* label;
        const char* sql;
    };
    static constexpr Probe kProbes[] = {
        {"a journal entry",
         "SELECT EXISTS(SELECT 1 FROM journal_entries WHERE trade_id = ?1 AND (reviewed_ms IS NOT NULL "
         "OR notes <> '' OR reason <> '' OR plan_score IS NOT NULL OR mood IS NOT NULL))"},
        {"tags", "SELECT EXISTS(SELECT 1 FROM journal_entry_tags WHERE trade_id = ?1 AND state <> 'suggested')"},
        {"categories", "SELECT EXISTS(SELECT 1 FROM trade_category_values WHERE trade_id = ?1)"},
        {"a playbook", "SELECT EXISTS(SELECT 1 FROM journal_trade_playbooks WHERE trade_id = ?1)"},
        {"playbook answers", "SELECT EXISTS(SELECT 1 FROM journal_rule_answers WHERE trade_id = ?1)"},
        {"pictures", "SELECT EXISTS(SELECT 1 FROM journal_images WHERE trade_id = ?1)"},
        {"trade-review progress", "SELECT EXISTS(SELECT 1 FROM trade_review_progress WHERE trade_id = ?1)"},
        {"a My Trading Day review",
         "SELECT EXISTS(SELECT 1 FROM trading_day_reviews r, "
         "json_each(CASE WHEN json_valid(r.snapshot) THEN r.snapshot ELSE '{}' END, '$.tickets') j "
         "WHERE j.type = 'integer' AND j.value = ?1)"},
    };
    static constexpr Probe kStrategyProbes[] = {
        {"an approach you assigned",
         "SELECT EXISTS(SELECT 1 FROM strat_assertions WHERE target = 'trade' AND target_id = ?1)"},
        {"its recorded approach",
         "SELECT EXISTS(SELECT 1 FROM strat_pieces p JOIN strat_entries e ON e.id = p.entry_id WHERE p.trade_id = ?1 "
         "AND (e.captured_state <> 'not_recorded' OR EXISTS(SELECT 1 FROM strat_assertions a "
         "WHERE a.target = 'entry' AND a.target_id = e.id)))"},
    };
    std::vector<std::string> work;
    for (const auto& p : kProbes) {
        CORVANE_TRY(found, exists(db, p.sql, trade_id));
        if (*found) work.emplace_back(p.label);
    }
    CORVANE_TRY(strategies, table_exists(db, "strat_pieces"));
    if (*strategies) {
        for (const auto& p : kStrategyProbes) {
            CORVANE_TRY(found, exists(db, p.sql, trade_id));
            if (*found) work.emplace_back(p.label);
        }
    }
    return work;
}

Result<IdentityRow> with_journal_work(sql::Db& db, IdentityRow row) {
    CORVANE_TRY(work, journal_work(db, row.trade_id));
    row.work = std::move(*work);
    return row;
}

Status supersede_legacy_conflicts(sql::Db& db, std::int64_t account_id, const std::vector<std::int64_t>& trade_ids,
                                  const Json& resolution, std::int64_t at_ms) {
    std::vector<std::pair<std::int64_t, std::string>> open;
    {
        CORVANE_TRY(st, db.prepare("SELECT id, trade_ids FROM trade_identity_conflicts WHERE account_id = ?1 "
                                   "AND status = 'open' AND json_extract(evidence, '$.source') = 'legacy_sync'"));
        st->bind(1, account_id);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(id, row_get_i64(*st, 0));
            CORVANE_TRY(ids, row_get_string(*st, 1));
            open.emplace_back(*id, std::move(*ids));
        }
    }
    const std::string resolution_text = to_json(resolution);
    for (const auto& [id, text] : open) {
        auto ids = read_ids(text);
        if (!ids) continue;
        bool hit = false;
        for (auto t : *ids)
            for (auto want : trade_ids) hit = hit || t == want;
        if (!hit) continue;
        if (auto r = db.run("UPDATE trade_identity_conflicts SET status = 'resolved', resolved_ms = ?2, "
                            "resolution = ?3 WHERE id = ?1",
                            id, at_ms, resolution_text);
            !r)
            return r;
    }
    return {};
}

Result<bool> record_identity_conflict(sql::Db& db, std::int64_t account_id, std::string_view kind,
                                      const std::vector<std::int64_t>& trade_ids, const Json& evidence,
                                      const IdentityPreview& preview, std::int64_t created_ms) {
    const std::string ids = ids_json(trade_ids);
    CORVANE_TRY(seen, db.query_int("SELECT EXISTS(SELECT 1 FROM trade_identity_conflicts WHERE account_id = ?1 "
                                   "AND kind = ?2 AND trade_ids = ?3)",
                                   account_id, kind, ids));
    if (seen->value_or(0) != 0) return false;
    auto written = in_savepoint(db, [&]() -> Result<bool> {
        auto ins = db.run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, "
                          "created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          account_id, kind, ids, to_json(evidence), identity_preview_json(preview), created_ms);
        if (!ins) return std::unexpected(ins.error());
        if (db.changes() != 1) return false;
        const std::int64_t id = db.last_insert_rowid();
        const bool legacy = evidence.is_object() && evidence.contains("source") && evidence["source"].is_string() &&
                            evidence["source"].get<std::string>() == "legacy_sync";
        if (!legacy) {
            Json resolution = {{"action", "superseded"}, {"by", id}};
            if (auto s = supersede_legacy_conflicts(db, account_id, trade_ids, resolution, created_ms); !s)
                return std::unexpected(s.error());
        }
        return true;
    });
    if (!written) return std::unexpected(written.error());
    if (*written) LOG_INFO(kLog, "trade records to check: {} on {} (account {})", kind, ids, account_id);
    return *written;
}

Result<std::set<std::int64_t>> open_conflict_trade_ids(sql::Db& db) {
    CORVANE_TRY(st, db.prepare("SELECT id, trade_ids FROM trade_identity_conflicts WHERE status = 'open' ORDER BY id"));
    std::set<std::int64_t> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(id, row_get_i64(*st, 0));
        CORVANE_TRY(text, row_get_string(*st, 1));
        auto ids = read_ids(*text);
        if (!ids)
            return fail(fmt::format("trade identity conflict {} lists its trades as {}, which is not a list of trade ids",
                                    *id, *text));
        out.insert(ids->begin(), ids->end());
    }
    return out;
}

Status trade_identity_review(sql::Db& db, std::int64_t now) {
    std::set<std::int64_t> reviewed;

    // Pass 1: the same closing piece under two numbers.
    struct Pair {
        std::int64_t account, x, y;
    };
    std::vector<Pair> pairs;
    {
        CORVANE_TRY(st, db.prepare(
                            "SELECT x.account_id, x.id, y.id FROM closed_trades x JOIN closed_trades y "
                            "ON y.account_id = x.account_id AND y.id <> x.id AND y.position_id = x.ext_id "
                            "AND y.deal_id = y.ext_id AND ABS(x.lots - y.lots) < 1e-9 AND x.close_ms = y.close_ms "
                            "AND ABS(x.close_price - y.close_price) <= 1e-9 * MAX(ABS(x.close_price), 1.0) "
                            "WHERE x.ext_kind = 'mt5_close' AND y.ext_kind = 'mt5_close' AND x.status = 'active' "
                            "AND y.status = 'active' ORDER BY x.id, y.id"));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            pairs.push_back({st->int64(0), st->int64(1), st->int64(2)});
        }
    }
    for (const auto& p : pairs) {
        CORVANE_TRY(x, identity_row_by_id(db, p.x));
        CORVANE_TRY(y, identity_row_by_id(db, p.y));
        if (!*x || !*y) continue;
        if ((*x)->facts.deal_id) {
            CORVANE_TRY(e, import_deal_enrichment(db, p.x));
            if (!*e || (*e)->deal_id != *(*x)->facts.deal_id) continue;
        }
        CORVANE_TRY(o, latest_import_observation(db, p.x));
        std::optional<IdentityFacts> record;
        if (*o && (*o)->deal_id && (!(*y)->facts.deal_id || *(*o)->deal_id != *(*y)->facts.deal_id)) record = **o;
        Json evidence = {{"deal_id", opt_i64_json((*y)->facts.deal_id)},
                         {"final_deal_id", record ? opt_i64_json(record->deal_id) : Json()},
                         {"position_id", (*x)->facts.ext_id},
                         {"recorded_deal_id", opt_i64_json((*x)->facts.deal_id)},
                         {"source", "import"}};
        IdentityPreview preview;
        CORVANE_TRY(xw, with_journal_work(db, **x));
        CORVANE_TRY(yw, with_journal_work(db, **y));
        preview.rows = {std::move(*xw), std::move(*yw)};
        preview.record = record;
        preview.twin = (*y)->facts;
        preview.twin->from = "import";
        CORVANE_TRY(w, record_identity_conflict(db, p.account, "mt5_partial_dup", {p.x, p.y}, evidence, preview, now));
        reviewed.insert(p.x);
    }

    // Pass 2: a deal number taken from a disputed import.
    std::vector<std::pair<std::int64_t, std::int64_t>> trades;
    {
        CORVANE_TRY(st, db.prepare("SELECT DISTINCT t.id, t.account_id FROM closed_trades t JOIN import_changes c "
                                   "ON c.trade_id = t.id AND c.kind = 'enrich' AND c.field = 'deal_id' "
                                   "WHERE t.status = 'active' AND t.deal_id IS NOT NULL ORDER BY t.id"));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            trades.emplace_back(st->int64(0), st->int64(1));
        }
    }
    for (const auto& [t, account] : trades) {
        if (reviewed.contains(t)) continue;
        CORVANE_TRY(e, import_deal_enrichment(db, t));
        if (!*e) continue;
        CORVANE_TRY(row, identity_row_by_id(db, t));
        if (!*row || !(*row)->facts.deal_id || *(*row)->facts.deal_id != (*e)->deal_id) continue;
        CORVANE_TRY(o, latest_import_observation(db, t, (*e)->batch_id));
        Json evidence = {{"batch_id", (*e)->batch_id},
                         {"deal_id", (*e)->deal_id},
                         {"ext_id", (*row)->facts.ext_id},
                         {"position_id", opt_i64_json((*row)->facts.position_id)},
                         {"source", "import"}};
        IdentityPreview preview;
        CORVANE_TRY(rw, with_journal_work(db, **row));
        preview.rows = {std::move(*rw)};
        preview.record = *o;
        CORVANE_TRY(w, record_identity_conflict(db, account, "import_deal_on_conflict", {t}, evidence, preview, now));
    }
    return {};
}

}  // namespace corvane::records
