#include "agents/imports/undo.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/imports/conflicts.hpp"
#include "agents/records/identity.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/time/time.hpp"

namespace corvane::imports {
namespace {

constexpr const char* kLog = "journal";

constexpr std::string_view kBatch =
    "SELECT account_id, file_name, undone_ms, created_ms, closing_balance FROM import_batches WHERE id = ?1";
constexpr std::string_view kCashFlows =
    "SELECT f.id, (SELECT s.batch_id FROM import_cash_seen s JOIN import_batches b ON b.id = s.batch_id "
    "WHERE s.cash_flow_id = f.id AND s.batch_id <> ?1 AND b.undone_ms IS NULL ORDER BY s.batch_id LIMIT 1) "
    "FROM account_cash_flows f WHERE f.batch_id = ?1 ORDER BY f.id";
constexpr std::string_view kObservationCount = "SELECT COUNT(*) FROM trade_observations WHERE batch_id = ?1";
constexpr std::string_view kTrades =
    "SELECT t.id, t.account_id, t.source, t.status, t.ext_id, t.symbol, t.side, t.close_ms, "
    "t.profit + t.swap + t.commission, EXISTS(SELECT 1 FROM trade_observations o LEFT JOIN import_batches b "
    "ON b.id = o.batch_id WHERE o.trade_id = t.id AND (o.source = 'sync' OR (o.batch_id <> ?1 AND b.undone_ms IS "
    "NULL))) FROM closed_trades t WHERE t.id IN (SELECT DISTINCT trade_id FROM trade_observations WHERE batch_id = "
    "?1) ORDER BY t.close_ms, t.id";
constexpr std::string_view kEvidence =
    "SELECT e.trade_id, t.account_id, e.by_sync, EXISTS(SELECT 1 FROM trade_observations o JOIN import_batches b "
    "ON b.id = o.batch_id WHERE o.trade_id = e.trade_id AND o.batch_id <> ?1 AND b.undone_ms IS NULL AND "
    "b.account_id = e.account_id), t.ext_id FROM legacy_evidence e JOIN closed_trades t ON t.id = e.trade_id "
    "WHERE e.account_id = ?2 AND e.trade_id IN (SELECT trade_id FROM trade_observations WHERE batch_id = ?1)";
constexpr std::string_view kAssignment =
    "SELECT m.id FROM account_mapping_items i JOIN account_mappings m ON m.id = i.mapping_id "
    "WHERE i.tbl = 'closed_trades' AND i.row_id = ?1 AND m.reverted_ms IS NULL ORDER BY m.id DESC LIMIT 1";
constexpr std::string_view kOpenConflicts =
    "SELECT COUNT(*) FROM import_conflicts WHERE batch_id = ?1 AND resolved_ms IS NULL";
constexpr std::string_view kAliases =
    "SELECT COUNT(*) FROM trading_account_aliases WHERE account_id = ?1 AND created_ms = ?2";

constexpr std::string_view kHandCashOver = "UPDATE account_cash_flows SET batch_id = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteCash = "DELETE FROM account_cash_flows WHERE id = ?1";
constexpr std::string_view kDeleteBatchObservations = "DELETE FROM trade_observations WHERE batch_id = ?1";
constexpr std::string_view kWithdraw =
    "UPDATE closed_trades SET status = 'withdrawn', withdrawn_batch = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteTradeRows[] = {
    "DELETE FROM journal_entry_tags WHERE trade_id = ?1",
    "DELETE FROM journal_entries WHERE trade_id = ?1",
    "DELETE FROM memory WHERE kind IN ('trade', 'journal') AND ref_id = ?1",
    "DELETE FROM trade_observations WHERE trade_id = ?1",
    "DELETE FROM strat_pieces WHERE trade_id = ?1",
    "DELETE FROM closed_trades WHERE id = ?1",
};
constexpr std::string_view kDeleteEvidence = "DELETE FROM legacy_evidence WHERE trade_id = ?1 AND account_id = ?2";
constexpr std::string_view kMarkUndone = "UPDATE import_batches SET undone_ms = ?2 WHERE id = ?1";
constexpr std::string_view kUndoLog =
    "INSERT INTO import_undo_log (batch_id, at_ms, summary, detail) VALUES (?1, ?2, ?3, ?4)";

// Recorded changes.
constexpr std::string_view kChanges =
    "SELECT id, trade_id, cash_flow_id, account_id, field, before, after, kind FROM import_changes "
    "WHERE batch_id = ?1 ORDER BY id DESC";
constexpr std::string_view kEnrichHolder =
    "SELECT o.batch_id FROM trade_observations o JOIN import_batches b ON b.id = o.batch_id WHERE o.trade_id = ?1 "
    "AND o.batch_id <> ?2 AND b.undone_ms IS NULL ORDER BY o.batch_id DESC LIMIT 1";
constexpr std::string_view kAccountHolder =
    "SELECT id FROM import_batches WHERE account_id = ?1 AND id <> ?2 AND undone_ms IS NULL ORDER BY id DESC LIMIT 1";
constexpr std::string_view kAccountInfo = "SELECT info FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kAccountCurrency = "SELECT currency, currency_note FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kTradeExt = "SELECT ext_id FROM closed_trades WHERE id = ?1";
constexpr std::string_view kCashExt = "SELECT ext_id FROM account_cash_flows WHERE id = ?1";
constexpr std::string_view kTraceAccount =
    "SELECT k.before FROM import_changes k JOIN import_batches b ON b.id = k.batch_id WHERE k.kind = 'account' "
    "AND k.account_id = ?1 AND k.field = ?2 AND k.after = ?3 AND k.batch_id <> ?4 AND b.undone_ms IS NOT NULL "
    "ORDER BY k.id DESC LIMIT 1";
constexpr std::string_view kHandChangeOver = "UPDATE import_changes SET batch_id = ?2 WHERE id = ?1";
constexpr std::string_view kPutAccountInfo = "UPDATE trading_accounts SET info = ?2 WHERE id = ?1";
constexpr std::string_view kPutAccountCurrency =
    "UPDATE trading_accounts SET currency = ?2, currency_note = ?3 WHERE id = ?1";

std::string count_phrase(std::int64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Same kind and contents; numbers equal only within the same number kind.
bool json_exactly_equal(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    return to_json(a) == to_json(b);
}

double net_of(double x) { return std::round(x * 100.0) / 100.0; }

// Control characters written as escapes, so a file name or trader text cannot start a log line.
std::string log_safe(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
    return out;
}

Json column_json(const DbValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return Json(*i);
    if (auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? Json(*d) : Json();
    if (auto* s = std::get_if<std::string>(&v)) return Json(*s);
    return Json();
}

bool allowed_field(ChangeTable t, std::string_view field) {
    switch (t) {
        case ChangeTable::ClosedTrades: return import_column(ImportTable::ClosedTrades, field) != nullptr;
        case ChangeTable::CashFlows: return import_column(ImportTable::CashFlows, field) != nullptr;
        case ChangeTable::TradingAccounts: return field == "info" || field == "currency";
    }
    return false;
}

struct Current {
    Json value;
    std::optional<std::int64_t> ext_id;
};

// The record's value now; none when the record has gone.
Result<std::optional<Current>> current_value(sql::Db& db, ChangeTable t, std::string_view field, std::int64_t id) {
    if (t == ChangeTable::TradingAccounts) {
        if (field == "info") {
            CORVANE_TRY(lent, db.lease(kAccountInfo));
            auto& st = lent->stmt();
            st.bind(1, id);
            CORVANE_TRY(has, st.step());
            if (!*has) return std::optional<Current>{};
            auto text = st.text_or_null(0);
            return std::optional<Current>{Current{text ? Json(*text) : Json(), std::nullopt}};
        }
        CORVANE_TRY(lent, db.lease(kAccountCurrency));
        auto& st = lent->stmt();
        st.bind(1, id);
        CORVANE_TRY(has, st.step());
        if (!*has) return std::optional<Current>{};
        return std::optional<Current>{Current{Json::array({st.text(0), st.text(1)}), std::nullopt}};
    }
    const bool trade = t == ChangeTable::ClosedTrades;
    CORVANE_TRY(ext, db.query_int(trade ? kTradeExt : kCashExt, id));
    {
        CORVANE_TRY(exists, db.query_int(trade ? "SELECT COUNT(*) FROM closed_trades WHERE id = ?1"
                                               : "SELECT COUNT(*) FROM account_cash_flows WHERE id = ?1",
                                         id));
        if (exists->value_or(0) == 0) return std::optional<Current>{};
    }
    const ImportColumn* col = import_column(trade ? ImportTable::ClosedTrades : ImportTable::CashFlows, field);
    CORVANE_TRY(v, read_record_field(db, col->select_sql, id));
    return std::optional<Current>{Current{column_json(*v), *ext}};
}

std::string_view table_key(ChangeTable t) {
    switch (t) {
        case ChangeTable::ClosedTrades: return "t";
        case ChangeTable::CashFlows: return "c";
        case ChangeTable::TradingAccounts: return "a";
    }
    return "";
}

}  // namespace

Json stored_json_value(const std::optional<std::string>& text) {
    if (!text) return Json();
    auto v = parse_json(*text);
    return v ? std::move(*v) : Json();
}

std::string undo_field_label(std::string_view field) {
    if (field == "info") return "Account details and balance from the statement";
    if (field == "deal_id") return "MT5 deal";
    if (field == "comment") return "Comment";
    if (field == "currency") return "Currency";
    if (field == "position_id") return "MT5 position";
    return change_field_label(field);
}

std::string undo_value_text(std::string_view field, const Json& v) {
    if (v.is_null()) return "unknown";
    if (field == "info") return "the details before";
    if (v.is_number() && (field == "profit" || field == "swap" || field == "commission" || field == "amount"))
        return fmt::format("{:.2f}", v.get<double>());
    if (v.is_number() && (field == "open_ms" || field == "close_ms" || field == "time_ms")) {
        if (!v.is_number_integer()) return "";
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return "";
        const std::int64_t ms = v.get<std::int64_t>();
        if (!utc_in_calendar_range(ms)) return "";
        return format_utc(ms, "%Y-%m-%d %H:%M:%S");
    }
    if (v.is_array() && field == "currency") {
        if (!v.empty() && v[0].is_string() && !v[0].get<std::string>().empty()) return v[0].get<std::string>();
        return "unknown";
    }
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        return s.empty() ? "empty" : s;
    }
    return to_json(v);
}

Result<Json> trace_account_before(sql::Db& db, std::int64_t account_id, std::string_view field, Json before,
                                  std::int64_t batch_id) {
    for (int i = 0; i < 50; ++i) {
        CORVANE_TRY(lent, db.lease(kTraceAccount));
        auto& st = lent->stmt();
        st.bind(1, account_id).bind(2, field).bind(3, to_json(before)).bind(4, batch_id);
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        before = stored_json_value(st.text_or_null(0));
    }
    return before;
}

Result<ChangeUndoPlan> plan_change_undo(sql::Db& db, std::int64_t batch_id, std::string_view account_label,
                                        const std::set<std::int64_t>& deleted_trades,
                                        const std::set<std::int64_t>& deleted_cash) {
    struct Change {
        std::int64_t id;
        std::optional<std::int64_t> trade_id, cash_flow_id, account_id;
        std::string field;
        std::optional<std::string> before, after;
        std::string kind;
    };
    std::vector<Change> changes;
    {
        CORVANE_TRY(st, db.prepare(kChanges));
        st->bind(1, batch_id);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            changes.push_back({st->int64(0), st->int64_or_null(1), st->int64_or_null(2), st->int64_or_null(3),
                               st->text(4), st->text_or_null(5), st->text_or_null(6), st->text(7)});
        }
    }
    ChangeUndoPlan plan;
    // The latest planned value of each record field.
    std::map<std::string, Json> planned;
    for (const auto& c : changes) {
        const Json before = stored_json_value(c.before);
        const Json after = stored_json_value(c.after);
        if (c.kind == "resolve" && json_exactly_equal(before, after)) continue;
        ChangeTable table;
        std::int64_t row = 0;
        if (c.trade_id) {
            table = ChangeTable::ClosedTrades;
            row = *c.trade_id;
        } else if (c.cash_flow_id) {
            table = ChangeTable::CashFlows;
            row = *c.cash_flow_id;
        } else if (c.account_id) {
            table = ChangeTable::TradingAccounts;
            row = *c.account_id;
        } else {
            continue;
        }
        if (!allowed_field(table, c.field)) continue;
        if (table == ChangeTable::ClosedTrades && deleted_trades.contains(row)) continue;
        if (table == ChangeTable::CashFlows && deleted_cash.contains(row)) continue;

        std::optional<std::int64_t> holder;
        if (c.kind == "enrich" && table == ChangeTable::ClosedTrades) {
            CORVANE_TRY_ASSIGN(holder, db.query_int(kEnrichHolder, row, batch_id));
        } else if (c.kind == "account") {
            CORVANE_TRY_ASSIGN(holder, db.query_int(kAccountHolder, row, batch_id));
        }
        if (holder) {
            plan.hand_overs.push_back({c.id, *holder});
            continue;
        }
        CORVANE_TRY(cur, current_value(db, table, c.field, row));
        if (!*cur) continue;
        const std::string key = fmt::format("{}:{}:{}", table_key(table), row, c.field);
        Json now = (*cur)->value;
        if (auto it = planned.find(key); it != planned.end()) now = it->second;

        bool unchanged;
        if (table == ChangeTable::TradingAccounts)
            unchanged = json_exactly_equal(now, after);
        else
            unchanged = stored_value_unchanged(json_to_column_value(now), json_to_column_value(after));
        Json put = before;
        if (table == ChangeTable::TradingAccounts) CORVANE_TRY_ASSIGN(put, trace_account_before(db, row, c.field, before, batch_id));

        std::string name;
        if (table == ChangeTable::ClosedTrades && (*cur)->ext_id) name = fmt::format("#{}", *(*cur)->ext_id);
        else if (table == ChangeTable::CashFlows && (*cur)->ext_id) name = fmt::format("cash flow #{}", *(*cur)->ext_id);
        else name = std::string(account_label);

        UndoChange u;
        u.trade_id = c.trade_id;
        u.cash_flow_id = c.cash_flow_id;
        u.account_id = c.account_id;
        u.ext_id = table == ChangeTable::TradingAccounts ? std::nullopt : (*cur)->ext_id;
        u.field = c.field;
        u.label = undo_field_label(c.field);
        u.now = now;
        u.before = put;
        u.restored = unchanged;
        if (unchanged) {
            u.text = fmt::format("{}: {} goes back to {}", name, u.label, undo_value_text(c.field, put));
            plan.put_backs.push_back({table, c.field, row, put});
            planned[key] = put;
            plan.restored.push_back(std::move(u));
        } else {
            u.text = fmt::format("{}: {} was changed after this import (it is {} now, the import wrote {}), so it is "
                                 "left as it is",
                                 name, u.label, undo_value_text(c.field, now), undo_value_text(c.field, after));
            plan.not_restored.push_back(std::move(u));
        }
    }
    return plan;
}

Status apply_change_undo(sql::Db& db, const ChangeUndoPlan& plan) {
    for (const auto& h : plan.hand_overs)
        if (auto s = db.run(kHandChangeOver, h.change_id, h.batch_id); !s) return s;
    for (const auto& p : plan.put_backs) {
        if (p.table == ChangeTable::TradingAccounts) {
            if (p.field == "currency") {
                auto text_at = [&](std::size_t i) {
                    return p.value.is_array() && p.value.size() > i && p.value[i].is_string()
                               ? p.value[i].get<std::string>()
                               : std::string();
                };
                if (auto s = db.run(kPutAccountCurrency, p.row_id, text_at(0), text_at(1)); !s) return s;
            } else {
                CORVANE_TRY(lent, db.lease(kPutAccountInfo));
                auto& st = lent->stmt();
                st.bind(1, p.row_id);
                bind_db_value(st, 2, json_to_column_value(p.value));
                if (auto s = st.run(); !s) return s;
            }
            continue;
        }
        const ImportColumn* col =
            import_column(p.table == ChangeTable::ClosedTrades ? ImportTable::ClosedTrades : ImportTable::CashFlows,
                          p.field);
        if (!col) return fail(std::string(kFieldRefused));
        CORVANE_TRY(lent, db.lease(col->update_sql));
        auto& st = lent->stmt();
        st.bind(1, p.row_id);
        bind_db_value(st, 2, json_to_column_value(p.value));
        if (auto s = st.run(); !s) return s;
    }
    return {};
}

void write_undo_report(JsonWriter& w, const UndoReport& r) {
    auto n = [](std::int64_t v) { return static_cast<long long>(v); };
    auto opt = [](const std::optional<std::int64_t>& v) -> std::optional<long long> {
        if (!v) return std::nullopt;
        return static_cast<long long>(*v);
    };
    auto trades = [&](std::string_view key, const std::vector<UndoTrade>& list) {
        w.key(key).begin_array();
        for (const auto& t : list)
            w.begin_object()
                .field("trade_id", n(t.trade_id))
                .field("ext_id", n(t.ext_id))
                .field("symbol", t.symbol)
                .field("side", t.side)
                .field("close_ms", n(t.close_ms))
                .field("net", t.net)
                .key("work")
                .strings(t.work)
                .end_object();
        w.end_array();
    };
    auto changes = [&](std::string_view key, const std::vector<UndoChange>& list) {
        w.key(key).begin_array();
        for (const auto& c : list)
            w.begin_object()
                .field("trade_id", opt(c.trade_id))
                .field("cash_flow_id", opt(c.cash_flow_id))
                .field("account_id", opt(c.account_id))
                .field("ext_id", opt(c.ext_id))
                .field("field", c.field)
                .field("label", c.label)
                .field("now", c.now)
                .field("before", c.before)
                .field("restored", c.restored)
                .field("text", c.text)
                .end_object();
        w.end_array();
    };
    w.begin_object()
        .field("batch_id", n(r.batch_id))
        .field("file_name", r.file_name)
        .field("account_id", n(r.account_id))
        .field("account_label", r.account_label)
        .field("undone_ms", opt(r.undone_ms))
        .field("cash_removed", n(r.cash_removed))
        .field("cash_kept", n(r.cash_kept))
        .field("observations", n(r.observations));
    trades("deleted", r.deleted);
    trades("withdrawn", r.withdrawn);
    w.field("kept", n(r.kept));
    changes("restored", r.restored);
    changes("not_restored", r.not_restored);
    w.field("evidence_removed", n(r.evidence_removed))
        .field("evidence_kept", n(r.evidence_kept))
        .key("effects")
        .strings(r.effects)
        .key("explanations")
        .strings(r.explanations)
        .field("summary", r.summary)
        .end_object();
}

std::string undo_report_json(const UndoReport& r) {
    JsonWriter w;
    write_undo_report(w, r);
    return w.take();
}

Result<UndoReport> undo_import(sql::Db& db, std::int64_t batch_id, std::int64_t now_ms, bool apply) {
    UndoReport r;
    r.batch_id = batch_id;
    std::int64_t created_ms = 0;
    bool has_balance = false;
    {
        CORVANE_TRY(lent, db.lease(kBatch));
        auto& st = lent->stmt();
        st.bind(1, batch_id);
        CORVANE_TRY(has, st.step());
        if (!*has) return fail(std::string(kNoSuchImport));
        CORVANE_TRY_ASSIGN(r.account_id, records::row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(r.file_name, records::row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(r.undone_ms, records::row_get_opt_i64(st, 2));
        CORVANE_TRY_ASSIGN(created_ms, records::row_get_i64(st, 3));
        has_balance = !st.is_null(4);
    }
    CORVANE_TRY(account, accounts::get_trading_account_conn(db, r.account_id));
    r.account_label = *account ? accounts::account_label(**account) : fmt::format("account {}", r.account_id);
    if (r.undone_ms) {
        const std::string when = utc_in_calendar_range(*r.undone_ms) ? format_utc(*r.undone_ms, "%Y-%m-%d %H:%M") : "";
        r.summary = fmt::format("Import #{} ({}) was already undone ({} UTC): nothing changes.", batch_id, r.file_name,
                                when);
        return r;
    }
    const std::int64_t A = r.account_id;

    // Cash flows: handed over to the lowest other import in place that listed them, or removed.
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cash;
    std::set<std::int64_t> deleted_cash;
    {
        CORVANE_TRY(st, db.prepare(kCashFlows));
        st->bind(1, batch_id);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            cash.emplace_back(st->int64(0), st->int64_or_null(1));
            if (!cash.back().second) deleted_cash.insert(cash.back().first);
        }
    }
    r.cash_removed = static_cast<std::int64_t>(deleted_cash.size());
    r.cash_kept = static_cast<std::int64_t>(cash.size()) - r.cash_removed;
    CORVANE_TRY(obs, db.query_int(kObservationCount, batch_id));
    r.observations = obs->value_or(0);

    // Trades the batch reported.
    struct Seen {
        UndoTrade t;
        std::int64_t account;
        std::string source, status;
        bool vouched;
    };
    std::vector<Seen> seen;
    {
        CORVANE_TRY(st, db.prepare(kTrades));
        st->bind(1, batch_id);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            Seen s;
            s.t.trade_id = st->int64(0);
            s.account = st->int64(1);
            s.source = st->text(2);
            s.status = st->text(3);
            s.t.ext_id = st->int64(4);
            s.t.symbol = st->text(5);
            s.t.side = st->text(6);
            s.t.close_ms = st->int64(7);
            s.t.net = net_of(st->real(8));
            s.vouched = st->int64(9) != 0;
            seen.push_back(std::move(s));
        }
    }
    std::set<std::int64_t> deleted_trades;
    for (auto& s : seen) {
        if (s.account == 1 && A != 1) continue;
        if (s.vouched || s.source != "import") {
            ++r.kept;
            continue;
        }
        if (s.status == "withdrawn") continue;
        CORVANE_TRY(work, records::journal_work(db, s.t.trade_id));
        if (!work->empty()) {
            s.t.work = std::move(*work);
            r.withdrawn.push_back(s.t);
        } else {
            r.deleted.push_back(s.t);
            deleted_trades.insert(s.t.trade_id);
        }
    }

    CORVANE_TRY(changes, plan_change_undo(db, batch_id, r.account_label, deleted_trades, deleted_cash));
    r.restored = changes->restored;
    r.not_restored = changes->not_restored;

    // Confirmations of earlier history, and the assignments that moved confirmed trades.
    std::vector<std::int64_t> evidence_removal;
    std::map<std::int64_t, std::vector<std::int64_t>> groups;
    {
        struct Ev {
            std::int64_t trade, account;
            bool by_sync, other;
            std::int64_t ext;
        };
        std::vector<Ev> evs;
        {
            CORVANE_TRY(st, db.prepare(kEvidence));
            st->bind(1, batch_id).bind(2, A);
            for (;;) {
                CORVANE_TRY(has, st->step());
                if (!*has) break;
                evs.push_back({st->int64(0), st->int64(1), st->int64(2) != 0, st->int64(3) != 0, st->int64(4)});
            }
        }
        for (const auto& e : evs) {
            if (e.by_sync || e.other) ++r.evidence_kept;
            else {
                ++r.evidence_removed;
                evidence_removal.push_back(e.trade);
            }
            if (e.account != 1) {
                CORVANE_TRY(m, db.query_int(kAssignment, e.trade));
                if (*m) groups[**m].push_back(e.ext);
            }
        }
    }

    // Effects.
    const auto n_deleted = static_cast<std::int64_t>(r.deleted.size());
    const auto n_withdrawn = static_cast<std::int64_t>(r.withdrawn.size());
    const auto n_restored = static_cast<std::int64_t>(r.restored.size());
    if (r.cash_removed > 0)
        r.effects.push_back(fmt::format("Remove {} this import recorded (deposits, withdrawals, credit or fees).",
                                        count_phrase(r.cash_removed, "cash flow", "cash flows")));
    if (r.cash_kept > 0)
        r.effects.push_back(
            fmt::format("Keep {} another import also listed.", count_phrase(r.cash_kept, "cash flow", "cash flows")));
    if (n_deleted > 0)
        r.effects.push_back(fmt::format("Delete {} only this import brought in (none has your work on it).",
                                        count_phrase(n_deleted, "trade", "trades")));
    if (n_withdrawn > 0) {
        const bool one = n_withdrawn == 1;
        r.effects.push_back(fmt::format(
            "Withdraw {} only this import brought in that {} your work on {}: {} out of every list, report and total, "
            "but kept with that work under \"Withdrawn by undo\" on this import. Importing {} again (or MetaTrader "
            "syncing {}) brings {} back.",
            count_phrase(n_withdrawn, "trade", "trades"), one ? "has" : "have", one ? "it" : "them",
            one ? "it is left" : "they are left", one ? "it" : "them", one ? "it" : "them", one ? "it" : "them"));
    }
    if (r.kept > 0)
        r.effects.push_back(fmt::format(
            "Keep {} that MetaTrader's sync, another import or the app's own record also has, with {} figures.",
            count_phrase(r.kept, "trade", "trades"), r.kept == 1 ? "its" : "their"));
    if (n_restored > 0)
        r.effects.push_back(fmt::format("Put back {} this import filled in or replaced.",
                                        count_phrase(n_restored, "value", "values")));
    if (r.evidence_removed > 0)
        r.effects.push_back(fmt::format("Remove this statement's confirmation of {} from earlier history.",
                                        count_phrase(r.evidence_removed, "trade", "trades")));
    if (r.evidence_kept > 0)
        r.effects.push_back(fmt::format(
            "Keep the confirmation of {} from earlier history that MetaTrader's sync or another import also gave.",
            count_phrase(r.evidence_kept, "trade", "trades")));
    if (has_balance)
        r.effects.push_back(
            "Stop using this statement's closing balance for the account's rebuilt balance (the latest import still "
            "in place is used, if any).");
    CORVANE_TRY(open_conflicts, db.query_int(kOpenConflicts, batch_id));
    if (open_conflicts->value_or(0) > 0)
        r.effects.push_back(fmt::format("Close {} this import raised and you haven't decided (the journal's figures "
                                        "stay).",
                                        count_phrase(open_conflicts->value_or(0), "conflict", "conflicts")));
    if (r.effects.empty())
        r.effects.push_back("Mark this import as undone: it added nothing that is still in the journal.");

    // What the undo does not reverse.
    for (const auto& c : r.not_restored) r.explanations.push_back(c.text);
    for (const auto& [mapping, exts] : groups) {
        std::string list;
        for (std::size_t i = 0; i < exts.size() && i < 5; ++i) list += fmt::format("{}#{}", i ? ", " : "", exts[i]);
        const bool one = exts.size() == 1;
        r.explanations.push_back(fmt::format(
            "{} from earlier history ({}{}) {} already assigned to an account (assignment {}) using this kind of "
            "confirmation. The undo doesn't move {} back: if the assignment was wrong, use Settings → Trading accounts "
            "→ Assignments → Move back to earlier history.",
            count_phrase(static_cast<std::int64_t>(exts.size()), "trade", "trades"), list, exts.size() > 5 ? ", …" : "",
            one ? "was" : "were", mapping, one ? "it" : "them"));
    }
    if (*account && (*account)->origin == "import" && (*account)->created_ms == created_ms)
        r.explanations.push_back(fmt::format("{} was added by this import and stays, as an account with no trades from "
                                             "it; archive it in Settings → Trading accounts if you don't need it.",
                                             r.account_label));
    if (*account) {
        CORVANE_TRY(aliases, db.query_int(kAliases, A, created_ms));
        if (aliases->value_or(0) > 0)
            r.explanations.push_back(fmt::format("The server name you said is the same account as {} when importing "
                                                 "stays recorded: that was your decision, not the statement's.",
                                                 r.account_label));
    }
    r.summary = fmt::format("Undo import #{} ({}): {} deleted, {} withdrawn, {} kept; {} removed; {} put back{}.",
                            batch_id, r.file_name, count_phrase(n_deleted, "trade", "trades"), n_withdrawn, r.kept,
                            count_phrase(r.cash_removed, "cash flow", "cash flows"),
                            count_phrase(n_restored, "value", "values"),
                            r.explanations.empty()
                                ? std::string()
                                : fmt::format("; {} not fully reversed",
                                              count_phrase(static_cast<std::int64_t>(r.explanations.size()), "thing",
                                                           "things")));
    if (!apply) return r;

    for (const auto& [id, other] : cash) {
        auto s = other ? db.run(kHandCashOver, id, *other) : db.run(kDeleteCash, id);
        if (!s) return std::unexpected(s.error());
    }
    if (auto s = db.run(kDeleteBatchObservations, batch_id); !s) return std::unexpected(s.error());
    if (auto s = apply_change_undo(db, *changes); !s) return std::unexpected(s.error());
    for (const auto& t : r.withdrawn)
        if (auto s = db.run(kWithdraw, t.trade_id, batch_id); !s) return std::unexpected(s.error());
    for (const auto& t : r.deleted)
        for (auto sql : kDeleteTradeRows)
            if (auto s = db.run(sql, t.trade_id); !s) return std::unexpected(s.error());
    for (auto trade : evidence_removal)
        if (auto s = db.run(kDeleteEvidence, trade, A); !s) return std::unexpected(s.error());
    if (auto s = db.run(kMarkUndone, batch_id, now_ms); !s) return std::unexpected(s.error());
    r.undone_ms = now_ms;
    if (auto s = db.run(kUndoLog, batch_id, now_ms, r.summary, undo_report_json(r)); !s)
        return std::unexpected(s.error());
    return r;
}

Result<UndoReport> import_undo_preview(records::SharedDb& shared, std::int64_t batch_id) {
    auto g = shared.lock();
    return undo_import(g.db(), batch_id, 0, false);
}

Result<UndoReport> import_undo(records::SharedDb& shared, std::int64_t batch_id, std::int64_t now_ms) {
    Result<UndoReport> out = fail(std::string(kNoSuchImport));
    {
        auto g = shared.lock();
        auto tx = sql::Transaction::begin(g.db());
        if (!tx) return fail(fmt::format("Nothing was undone: {}", tx.error().message));
        out = undo_import(g.db(), batch_id, now_ms, true);
        if (!out) {
            if (out.error().message == kNoSuchImport) return out;
            return fail(fmt::format("Nothing was undone: {}", out.error().message));
        }
        if (auto c = tx->commit(); !c) return fail(fmt::format("Nothing was undone: {}", c.error().message));
    }
    LOG_INFO(kLog, "{}", log_safe(out->summary));
    for (const auto& e : out->explanations) LOG_INFO(kLog, "import #{} undo: {}", batch_id, log_safe(e));
    return out;
}

}  // namespace corvane::imports
