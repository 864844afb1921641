#include "agents/imports/conflicts.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/imports/lookups.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::imports {
namespace {

constexpr std::string_view kTarget = "corvane_agents::imports";

#define CONFLICTS_SELECT                                                                                          \
    "SELECT k.id, k.batch_id, b.file_name, k.trade_id, k.cash_flow_id, COALESCE(t.ext_id, f.ext_id), "            \
    "COALESCE(t.symbol, f.kind, ''), COALESCE(t.close_ms, f.time_ms), k.field, k.existing, k.incoming, "          \
    "k.resolved_ms, k.resolution FROM import_conflicts k JOIN import_batches b ON b.id = k.batch_id LEFT JOIN "   \
    "closed_trades t ON t.id = k.trade_id LEFT JOIN account_cash_flows f ON f.id = k.cash_flow_id "

constexpr std::string_view kListConflicts = CONFLICTS_SELECT
    "WHERE (?1 IS NULL OR k.batch_id = ?1) AND (?2 = 1 OR k.resolved_ms IS NULL) AND b.undone_ms IS NULL "
    "ORDER BY k.batch_id DESC, k.id";
constexpr std::string_view kOneConflict = CONFLICTS_SELECT "WHERE k.id = ?1";
constexpr std::string_view kBatchConflicts = CONFLICTS_SELECT
    "WHERE k.batch_id = ?1 ORDER BY k.resolved_ms IS NOT NULL, k.id";
#undef CONFLICTS_SELECT

#define TRADE_COLUMN(f, fill)                                                                                    \
    ImportColumn {                                                                                              \
        ImportTable::ClosedTrades, #f, "SELECT " #f " FROM closed_trades WHERE id = ?1",                       \
            "UPDATE closed_trades SET " #f " = ?2 WHERE id = ?1", fill                                          \
    }
#define FILL(f) "UPDATE closed_trades SET " #f " = ?2 WHERE id = ?1 AND (" #f " IS NULL OR " #f " = '')"
#define CASH_COLUMN(f)                                                                                           \
    ImportColumn {                                                                                              \
        ImportTable::CashFlows, #f, "SELECT " #f " FROM account_cash_flows WHERE id = ?1",                     \
            "UPDATE account_cash_flows SET " #f " = ?2 WHERE id = ?1", ""                                       \
    }
constexpr ImportColumn kColumns[] = {
    TRADE_COLUMN(symbol, ""),
    TRADE_COLUMN(side, ""),
    TRADE_COLUMN(lots, ""),
    TRADE_COLUMN(open_price, ""),
    TRADE_COLUMN(close_price, ""),
    TRADE_COLUMN(open_ms, ""),
    TRADE_COLUMN(close_ms, ""),
    TRADE_COLUMN(profit, ""),
    TRADE_COLUMN(swap, ""),
    TRADE_COLUMN(commission, ""),
    TRADE_COLUMN(currency, FILL(currency)),
    TRADE_COLUMN(position_id, FILL(position_id)),
    TRADE_COLUMN(deal_id, FILL(deal_id)),
    TRADE_COLUMN(comment, "UPDATE closed_trades SET comment = ?2 WHERE id = ?1 AND comment = ''"),
    CASH_COLUMN(amount),
    CASH_COLUMN(time_ms),
};
#undef TRADE_COLUMN
#undef FILL
#undef CASH_COLUMN

// The fields a trader's decision may change (the statement's figures, never the ids an import fills).
bool decidable(const ImportColumn& c) {
    if (c.table == ImportTable::CashFlows) return true;
    return c.fill_sql.empty();
}

Result<std::vector<ImportConflict>> read_conflicts(sql::Stmt& st) {
    std::vector<ImportConflict> out;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(c, read_import_conflict(st));
        out.push_back(std::move(*c));
    }
    return out;
}

Result<std::vector<ImportConflict>> run_listing(sql::Db& db, std::optional<std::int64_t> batch_id, bool all) {
    CORVANE_TRY(lent, db.lease(kListConflicts));
    auto& st = lent->stmt();
    st.bind_all(batch_id, std::int64_t{all ? 1 : 0});
    return read_conflicts(st);
}

std::vector<ImportConflict> listing_or_empty(Result<std::vector<ImportConflict>> listed) {
    if (listed) return std::move(*listed);
    log::write(log::Level::Warn, kTarget, fmt::format("import conflicts couldn't be listed: {}", listed.error().message));
    return {};
}

Result<ImportConflict> conflict_by_id(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(lent, db.lease(kOneConflict));
    auto& st = lent->stmt();
    st.bind_all(id);
    CORVANE_TRY(more, st.step());
    if (!*more) return fail(std::string(records::kNoRows));
    return read_import_conflict(st);
}

bool is_number(const DbValue& v) { return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v); }
double as_double(const DbValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::get<double>(v);
}

}  // namespace

void write_import_conflict(JsonWriter& w, const ImportConflict& c) {
    w.begin_object()
        .field("id", c.id)
        .field("batch_id", c.batch_id)
        .field("file_name", c.file_name)
        .field("trade_id", c.trade_id)
        .field("cash_flow_id", c.cash_flow_id)
        .field("ext_id", c.ext_id)
        .field("symbol", c.symbol)
        .field("close_ms", c.close_ms)
        .field("field", c.field)
        .field("label", c.label)
        .field("existing", c.existing)
        .field("incoming", c.incoming)
        .field("resolved_ms", c.resolved_ms)
        .field("resolution", c.resolution)
        .end_object();
}

std::string import_conflict_json(const ImportConflict& c) {
    JsonWriter w;
    write_import_conflict(w, c);
    return w.take();
}

Result<ImportConflict> read_import_conflict(const sql::Stmt& st) {
    ImportConflict c;
    CORVANE_TRY_ASSIGN(c.id, records::row_get_i64(st, 0));
    CORVANE_TRY_ASSIGN(c.batch_id, records::row_get_i64(st, 1));
    CORVANE_TRY_ASSIGN(c.file_name, records::row_get_string(st, 2));
    CORVANE_TRY_ASSIGN(c.trade_id, records::row_get_opt_i64(st, 3));
    CORVANE_TRY_ASSIGN(c.cash_flow_id, records::row_get_opt_i64(st, 4));
    CORVANE_TRY_ASSIGN(c.ext_id, records::row_get_opt_i64(st, 5));
    CORVANE_TRY_ASSIGN(c.symbol, records::row_get_string(st, 6));
    CORVANE_TRY_ASSIGN(c.close_ms, records::row_get_opt_i64(st, 7));
    CORVANE_TRY_ASSIGN(c.field, records::row_get_string(st, 8));
    c.label = import_field_label(c.field);
    CORVANE_TRY(existing, records::row_get_string(st, 9));
    CORVANE_TRY(incoming, records::row_get_string(st, 10));
    c.existing = parse_json_or_text(*existing);
    c.incoming = parse_json_or_text(*incoming);
    CORVANE_TRY_ASSIGN(c.resolved_ms, records::row_get_opt_i64(st, 11));
    CORVANE_TRY_ASSIGN(c.resolution, records::row_get_opt_string(st, 12));
    return c;
}

std::vector<ImportConflict> list_import_conflicts(sql::Db& db, std::optional<std::int64_t> batch_id, bool all) {
    return listing_or_empty(run_listing(db, batch_id, all));
}

Result<std::vector<ImportConflict>> query_import_conflicts(sql::Db& db, std::optional<std::int64_t> batch_id,
                                                           bool all) {
    return run_listing(db, batch_id, all);
}

Result<std::vector<ImportConflict>> batch_import_conflicts(sql::Db& db, std::int64_t batch_id) {
    CORVANE_TRY(lent, db.lease(kBatchConflicts));
    auto& st = lent->stmt();
    st.bind_all(batch_id);
    return read_conflicts(st);
}

std::vector<ImportConflict> list_import_conflicts(records::SharedDb& shared, std::optional<std::int64_t> batch_id,
                                                  bool all) {
    auto g = shared.lock();
    return listing_or_empty(run_listing(g.db(), batch_id, all));
}

Json parse_json_or_text(std::string_view text) {
    auto j = parse_json(text);
    if (j) return std::move(*j);
    return Json(std::string(text));
}

DbValue json_to_sql_value(const Json& v) {
    if (v.is_null()) return nullptr;
    if (v.is_boolean()) return std::int64_t{v.get<bool>() ? 1 : 0};
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
        return static_cast<double>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    return to_json(v);
}

bool sql_values_equal(const DbValue& a, const DbValue& b) { return a.index() == b.index() && a == b; }

bool stored_value_unchanged(const DbValue& current, const DbValue& recorded) {
    if (is_number(current) && is_number(recorded) &&
        (std::holds_alternative<double>(current) || std::holds_alternative<double>(recorded)))
        return std::fabs(as_double(current) - as_double(recorded)) < 1e-9;
    return sql_values_equal(current, recorded);
}

std::string change_field_label(std::string_view field) { return import_field_label(field); }
DbValue json_to_column_value(const Json& v) { return json_to_sql_value(v); }

const ImportColumn* import_column(ImportTable table, std::string_view field) {
    for (const auto& c : kColumns)
        if (c.table == table && c.field == field) return &c;
    return nullptr;
}

void bind_db_value(sql::Stmt& st, int index, const DbValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Blob>)
                st.bind_blob(index, x.bytes);
            else
                st.bind(index, x);
        },
        v);
}

Result<DbValue> read_record_field(sql::Db& db, std::string_view select_sql, std::int64_t id) {
    CORVANE_TRY(lent, db.lease(select_sql));
    auto& st = lent->stmt();
    st.bind_all(id);
    CORVANE_TRY(more, st.step());
    if (!*more) return fail(std::string(records::kNoRows));
    switch (sqlite3_column_type(st.handle(), 0)) {
        case SQLITE_NULL: return DbValue{nullptr};
        case SQLITE_INTEGER: return DbValue{st.int64(0)};
        case SQLITE_FLOAT: return DbValue{st.real(0)};
        case SQLITE_TEXT: return DbValue{st.text(0)};
        default: return DbValue{Blob{st.blob(0)}};
    }
}

Status enrich_resolved_trade(sql::Db& db, std::int64_t batch_id, std::int64_t trade_id, std::int64_t now_ms) {
    {
        CORVANE_TRY(lent, db.lease("SELECT COUNT(*) FILTER (WHERE resolved_ms IS NULL), COUNT(*) FILTER (WHERE "
                                   "resolution = 'keep') FROM import_conflicts WHERE batch_id = ?1 AND trade_id = ?2"));
        auto& st = lent->stmt();
        st.bind_all(batch_id, trade_id);
        CORVANE_TRY(more, st.step());
        if (*more && (st.int64(0) > 0 || st.int64(1) > 0)) return {};
    }
    CORVANE_TRY(open, db.query_int("SELECT EXISTS(SELECT 1 FROM trade_identity_conflicts k, json_each(k.trade_ids) j "
                                   "WHERE k.status = 'open' AND j.value = ?1)",
                                   trade_id));
    if (open->value_or(0) != 0) return {};
    std::optional<std::int64_t> position_id, deal_id;
    std::int64_t account_id = 0;
    {
        CORVANE_TRY(lent, db.lease("SELECT o.position_id, o.deal_id, t.account_id FROM trade_observations o JOIN "
                                   "closed_trades t ON t.id = o.trade_id WHERE o.trade_id = ?1 AND o.batch_id = ?2 AND "
                                   "o.source = 'import' ORDER BY o.id DESC LIMIT 1"));
        auto& st = lent->stmt();
        st.bind_all(trade_id, batch_id);
        CORVANE_TRY(more, st.step());
        if (!*more) return {};
        CORVANE_TRY_ASSIGN(position_id, records::row_get_opt_i64(st, 0));
        CORVANE_TRY_ASSIGN(deal_id, records::row_get_opt_i64(st, 1));
        CORVANE_TRY_ASSIGN(account_id, records::row_get_i64(st, 2));
    }
    CORVANE_TRY(currency, db.query_text("SELECT currency FROM trading_accounts WHERE id = ?1", account_id));

    std::vector<std::pair<std::string_view, Json>> fills;
    if (position_id) fills.emplace_back("position_id", *position_id);
    if (deal_id) {
        CORVANE_TRY(taken, db.query_int("SELECT EXISTS(SELECT 1 FROM closed_trades WHERE account_id = ?1 AND deal_id = "
                                        "?2 AND id <> ?3)",
                                        account_id, *deal_id, trade_id));
        if (taken->value_or(0) == 0) fills.emplace_back("deal_id", *deal_id);
    }
    if (*currency && !(*currency)->empty()) fills.emplace_back("currency", **currency);
    for (const auto& [field, value] : fills) {
        const ImportColumn* col = import_column(ImportTable::ClosedTrades, field);
        CORVANE_TRY(lent, db.lease(col->fill_sql));
        auto& st = lent->stmt();
        st.bind(1, trade_id);
        bind_db_value(st, 2, json_to_sql_value(value));
        CORVANE_TRY(done, st.run());
        if (db.changes() == 1) {
            CORVANE_TRY(change, db.run("INSERT INTO import_changes (batch_id, trade_id, field, before, after, kind, "
                                       "at_ms) VALUES (?1, ?2, ?3, 'null', ?4, 'enrich', ?5)",
                                       batch_id, trade_id, field, to_json(value), now_ms));
        }
    }
    return {};
}

Result<ImportConflict> decide_import_conflict(sql::Db& db, std::int64_t conflict_id, bool use_statement,
                                              std::int64_t now_ms) {
    CORVANE_TRY(tx, sql::Transaction::begin(db));
    std::int64_t batch_id = 0;
    std::optional<std::int64_t> trade_id, cash_flow_id;
    std::string field, existing, incoming;
    {
        CORVANE_TRY(lent, db.lease("SELECT batch_id, trade_id, cash_flow_id, field, existing, incoming, resolved_ms "
                                   "FROM import_conflicts WHERE id = ?1"));
        auto& st = lent->stmt();
        st.bind_all(conflict_id);
        CORVANE_TRY(more, st.step());
        if (!*more) return fail("no such conflict");
        if (!st.is_null(6)) return fail("this conflict was already decided");
        CORVANE_TRY_ASSIGN(batch_id, records::row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(trade_id, records::row_get_opt_i64(st, 1));
        CORVANE_TRY_ASSIGN(cash_flow_id, records::row_get_opt_i64(st, 2));
        CORVANE_TRY_ASSIGN(field, records::row_get_string(st, 3));
        CORVANE_TRY_ASSIGN(existing, records::row_get_string(st, 4));
        CORVANE_TRY_ASSIGN(incoming, records::row_get_string(st, 5));
    }
    if (use_statement) {
        if (!trade_id && !cash_flow_id) return fail("this conflict has no record");
        const ImportTable table = trade_id ? ImportTable::ClosedTrades : ImportTable::CashFlows;
        const std::int64_t record_id = trade_id ? *trade_id : *cash_flow_id;
        const ImportColumn* col = import_column(table, field);
        if (!col || !decidable(*col)) return fail(std::string(kFieldRefused));
        CORVANE_TRY(current, read_record_field(db, col->select_sql, record_id));
        if (!stored_value_unchanged(*current, json_to_sql_value(parse_json_or_text(existing))))
            return fail("the journal's value changed since this conflict was recorded, so it wasn't overwritten; "
                        "import the statement again to compare");
        {
            CORVANE_TRY(lent, db.lease(col->update_sql));
            auto& st = lent->stmt();
            st.bind(1, record_id);
            bind_db_value(st, 2, json_to_sql_value(parse_json_or_text(incoming)));
            CORVANE_TRY(done, st.run());
        }
        CORVANE_TRY(change, db.run("INSERT INTO import_changes (batch_id, trade_id, cash_flow_id, field, before, after, "
                                   "kind, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'resolve', ?7)",
                                   batch_id, trade_id, cash_flow_id, field, existing, incoming, now_ms));
    } else {
        // Keeping the journal's value is recorded too, as a change to the same value (an undo skips it).
        CORVANE_TRY(change, db.run("INSERT INTO import_changes (batch_id, trade_id, cash_flow_id, field, before, after, "
                                   "kind, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'resolve', ?6)",
                                   batch_id, trade_id, cash_flow_id, field, existing, now_ms));
    }
    CORVANE_TRY(marked, db.run("UPDATE import_conflicts SET resolved_ms = ?2, resolution = ?3 WHERE id = ?1",
                               conflict_id, now_ms, std::string_view(use_statement ? "statement" : "keep")));
    if (db.changes() != 1) return fail("the decision was not recorded");
    if (trade_id) {
        CORVANE_TRY(enriched, enrich_resolved_trade(db, batch_id, *trade_id, now_ms));
    }
    CORVANE_TRY(committed, tx->commit());
    return conflict_by_id(db, conflict_id);
}

std::string import_conflict_log_line(const ImportConflict& c) {
    return fmt::format("import conflict {} ({} of #{}): {}", c.id, c.label, c.ext_id.value_or(0),
                       c.resolution == "statement" ? "the statement's value used" : "the journal's value kept");
}

}  // namespace corvane::imports
