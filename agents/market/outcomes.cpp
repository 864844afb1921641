#include "agents/market/outcomes.hpp"

#include <cmath>

#include <fmt/format.h>
#include <sqlite3.h>

#include "agents/accounts/active_account.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::market {
namespace {

Status column_is(const sql::Stmt& st, int col, int type, bool optional) {
    const int t = sqlite3_column_type(st.handle(), col);
    if (t == type || (optional && t == SQLITE_NULL)) return {};
    // A whole number stored in a REAL column reads as that number.
    if (type == SQLITE_FLOAT && t == SQLITE_INTEGER) return {};
    return fail(fmt::format("column {} ({}) can't be read", col, st.column_name(col)));
}

}  // namespace

void set_broker_offset(records::SharedDb& shared, const std::optional<std::string>& engine_login,
                       std::int64_t offset_s, std::int64_t now_ms) {
    auto g = shared.lock();
    auto& db = g.db();
    if (!db.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", std::string_view("broker_offset_s"),
                fmt::format("{}", offset_s)))
        return;
    auto account = accounts::active_account_id_if_login(db, engine_login);
    if (!account) return;
    (void)db.run("UPDATE trading_accounts SET offset_s = ?2, offset_ms = ?3 WHERE id = ?1", *account, offset_s,
                 now_ms);
}

Status record_proposal_outcome(records::SharedDb& shared, std::int64_t proposal_id, std::string_view outcome,
                               double r, double entry, const std::optional<Excursion>& excursion,
                               std::int64_t now_ms) {
    // Not-a-number would be stored as NULL into the NOT NULL columns and fail at every retry.
    if (!std::isfinite(r) || !std::isfinite(entry))
        return fail(fmt::format("The outcome of proposal {} has no usable result (r {}, entry {}); record it as nodata.",
                                proposal_id, r, entry));
    auto g = shared.lock();
    std::optional<std::int64_t> exit_t;
    std::optional<double> mfe, mae;
    if (excursion) {
        exit_t = excursion->exit_t;
        mfe = excursion->mfe_r;
        mae = excursion->mae_r;
    }
    return g.db().run(
        "INSERT OR REPLACE INTO proposal_outcomes (proposal_id, scored_ms, outcome, r, entry, exit_t, mfe_r, mae_r) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        proposal_id, now_ms, outcome, r, entry, exit_t, mfe, mae);
}

Result<std::optional<PendingProposal>> read_pending_proposal(sql::Stmt& st) {
    CORVANE_TRY(more, st.step());
    if (!*more) return std::optional<PendingProposal>{};
    const std::pair<int, bool> checks[] = {
        {SQLITE_INTEGER, false}, {SQLITE_INTEGER, false}, {SQLITE_TEXT, false}, {SQLITE_TEXT, false},
        {SQLITE_INTEGER, false}, {SQLITE_INTEGER, false}, {SQLITE_FLOAT, true},  {SQLITE_FLOAT, true},
        {SQLITE_INTEGER, true},  {SQLITE_TEXT, true},     {SQLITE_INTEGER, true}};
    for (int c = 0; c < 11; ++c)
        if (auto ok = column_is(st, c, checks[c].first, checks[c].second); !ok) return std::unexpected(ok.error());
    PendingProposal p;
    p.id = st.int64(0);
    p.created_at = st.int64(1);
    p.symbol = st.text(2);
    p.buy = st.text(3) == "BUY";
    p.sl_points = st.int64(4);
    p.tp_points = st.int64(5);
    p.entry_price = st.real_or_null(6);
    p.entry_spread = st.real_or_null(7);
    p.entry_bt = st.int64_or_null(8);
    p.model = st.text_or_null(9);
    p.hold_hours = st.int64_or_null(10);
    return std::optional<PendingProposal>{std::move(p)};
}

}  // namespace corvane::market
