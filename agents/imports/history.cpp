#include "agents/imports/history.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

#define CORVANE_BATCH_SELECT                                                                                          \
    "SELECT b.id, b.created_ms, b.account_id, b.file_name, b.fingerprint, b.parser, b.coverage_from_ms, "              \
    "b.coverage_to_ms, b.closing_balance, b.trades_added, b.trades_matched, b.trades_enriched, b.trades_reactivated, " \
    "b.conflicts, (SELECT COUNT(*) FROM import_conflicts k WHERE k.batch_id = b.id AND k.resolved_ms IS NULL), "       \
    "b.legacy_confirmed, b.cash_added, b.cash_matched, b.skipped, b.rejected, b.reconciliation, b.undone_ms, "         \
    "(SELECT COUNT(*) FROM closed_trades t WHERE t.withdrawn_batch = b.id AND t.status = 'withdrawn') "                \
    "FROM import_batches b WHERE "

constexpr std::string_view kAll = CORVANE_BATCH_SELECT "1 = 1 ORDER BY b.id DESC";
constexpr std::string_view kById = CORVANE_BATCH_SELECT "b.id = ?1 ORDER BY b.id DESC";
constexpr std::string_view kByFingerprint = CORVANE_BATCH_SELECT "b.fingerprint = ?1 ORDER BY b.id DESC";
#undef CORVANE_BATCH_SELECT

constexpr std::string_view kAccountIds = "SELECT id FROM trading_accounts";

Result<std::map<std::int64_t, std::string>> account_labels(sql::Db& db) {
    std::vector<std::int64_t> ids;
    {
        CORVANE_TRY(st, db.prepare(kAccountIds));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            ids.push_back(*id);
        }
    }
    std::map<std::int64_t, std::string> labels;
    for (auto id : ids) {
        CORVANE_TRY(account, accounts::get_trading_account_conn(db, id));
        if (*account) labels[id] = accounts::account_label(**account);
    }
    return labels;
}

Result<ImportBatch> read_batch(const sql::Stmt& st) {
    ImportBatch b;
    CORVANE_TRY_ASSIGN(b.id, records::row_get_i64(st, 0));
    CORVANE_TRY_ASSIGN(b.created_ms, records::row_get_i64(st, 1));
    CORVANE_TRY_ASSIGN(b.account_id, records::row_get_i64(st, 2));
    CORVANE_TRY_ASSIGN(b.file_name, records::row_get_string(st, 3));
    CORVANE_TRY_ASSIGN(b.fingerprint, records::row_get_string(st, 4));
    CORVANE_TRY_ASSIGN(b.parser, records::row_get_string(st, 5));
    CORVANE_TRY_ASSIGN(b.coverage_from_ms, records::row_get_opt_i64(st, 6));
    CORVANE_TRY_ASSIGN(b.coverage_to_ms, records::row_get_opt_i64(st, 7));
    CORVANE_TRY(balance, records::row_get_opt_f64(st, 8));
    if (*balance && std::isfinite(**balance)) b.closing_balance = **balance;
    std::int64_t* counts[] = {&b.added,     &b.matched,          &b.enriched,   &b.reactivated,
                              &b.conflicts, &b.conflicts_open,   &b.legacy_confirmed, &b.cash_added,
                              &b.cash_matched, &b.skipped,       &b.rejected};
    for (int i = 0; i < 11; ++i) CORVANE_TRY_ASSIGN(*counts[i], records::row_get_i64(st, 9 + i));
    CORVANE_TRY_ASSIGN(b.reconciliation, records::row_get_string(st, 20));
    CORVANE_TRY_ASSIGN(b.undone_ms, records::row_get_opt_i64(st, 21));
    CORVANE_TRY_ASSIGN(b.withdrawn, records::row_get_i64(st, 22));
    b.fingerprint_short = text::truncate_chars(b.fingerprint, 12);
    b.format_label = import_format_label(b.parser);
    return b;
}

}  // namespace

std::string import_format_label(std::string_view parser) {
    const std::string_view id = parser.substr(0, parser.find('@'));
    if (id == "mt4_html") return "MetaTrader 4 Detailed Statement (HTML)";
    if (id == "mt5_html") return "MetaTrader 5 Trade History Report (HTML)";
    if (id == "mt5_deals_csv") return "MetaTrader 5 Deals table (CSV)";
    return std::string(id);
}

Result<std::vector<ImportBatch>> import_history(sql::Db& db, BatchSelection which, std::int64_t id,
                                                std::string_view fingerprint) {
    CORVANE_TRY(labels, account_labels(db));
    const std::string_view sql = which == BatchSelection::All    ? kAll
                                 : which == BatchSelection::ById ? kById
                                                                 : kByFingerprint;
    CORVANE_TRY(st, db.prepare(sql));
    if (which == BatchSelection::ById) st->bind(1, id);
    if (which == BatchSelection::ByFingerprint) st->bind(1, fingerprint);
    std::vector<ImportBatch> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(b, read_batch(*st));
        auto it = labels->find(b->account_id);
        b->account_label = it != labels->end() ? it->second : fmt::format("account {}", b->account_id);
        out.push_back(std::move(*b));
    }
    return out;
}

void write_import_batch(JsonWriter& w, const ImportBatch& b) {
    auto opt = [](const std::optional<std::int64_t>& v) -> std::optional<long long> {
        if (!v) return std::nullopt;
        return static_cast<long long>(*v);
    };
    auto n = [](std::int64_t v) { return static_cast<long long>(v); };
    w.begin_object()
        .field("id", n(b.id))
        .field("created_ms", n(b.created_ms))
        .field("account_id", n(b.account_id))
        .field("account_label", b.account_label)
        .field("file_name", b.file_name)
        .field("fingerprint", b.fingerprint)
        .field("fingerprint_short", b.fingerprint_short)
        .field("parser", b.parser)
        .field("format_label", b.format_label)
        .field("coverage_from_ms", opt(b.coverage_from_ms))
        .field("coverage_to_ms", opt(b.coverage_to_ms))
        .field("closing_balance", b.closing_balance)
        .field("added", n(b.added))
        .field("matched", n(b.matched))
        .field("enriched", n(b.enriched))
        .field("reactivated", n(b.reactivated))
        .field("conflicts", n(b.conflicts))
        .field("conflicts_open", n(b.conflicts_open))
        .field("legacy_confirmed", n(b.legacy_confirmed))
        .field("cash_added", n(b.cash_added))
        .field("cash_matched", n(b.cash_matched))
        .field("skipped", n(b.skipped))
        .field("rejected", n(b.rejected))
        .field("reconciliation", b.reconciliation)
        .field("undone_ms", opt(b.undone_ms))
        .field("withdrawn", n(b.withdrawn))
        .end_object();
}

std::string import_batch_list_json(const std::vector<ImportBatch>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& b : list) write_import_batch(w, b);
    w.end_array();
    return w.take();
}

}  // namespace corvane::imports
