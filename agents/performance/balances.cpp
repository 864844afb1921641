#include "agents/performance/balances.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"

namespace corvane::performance {
namespace {

constexpr std::string_view kTarget = "corvane_agents::performance";

// Credits are left out, and so are the flows of an import that was undone; flows recorded without
// an import count.
constexpr std::string_view kCashFlows =
    "SELECT f.time_ms, f.amount FROM account_cash_flows f LEFT JOIN import_batches b ON b.id = f.batch_id "
    "WHERE f.account_id = ?1 AND f.kind <> 'credit' AND b.undone_ms IS NULL ORDER BY f.time_ms, f.id";
constexpr std::string_view kNewestStatement =
    "SELECT coverage_to_ms, closing_balance FROM import_batches WHERE account_id = ?1 AND undone_ms IS NULL "
    "AND closing_balance IS NOT NULL AND coverage_to_ms IS NOT NULL ORDER BY coverage_to_ms DESC, id DESC LIMIT 1";
constexpr std::string_view kTradesAfter =
    "SELECT COALESCE(SUM(t.profit + t.swap + t.commission), 0) FROM closed_trades t WHERE t.account_id = ?1 "
    "AND t.close_ms > ?2 AND t.status = 'active'";

Result<CashFlow> cash_flow_row(const sql::Stmt& st) {
    CORVANE_TRY(t, records::row_get_i64(st, 0));
    CORVANE_TRY(a, records::row_get_f64(st, 1));
    return CashFlow{*t, *a};
}

Result<std::vector<CashFlow>> read_cash_flows(sql::Db& db, std::int64_t account_id) {
    CORVANE_TRY(st, db.prepare(kCashFlows));
    st->bind(1, account_id);
    std::vector<CashFlow> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(f, cash_flow_row(*st));
        out.push_back(*f);
    }
    return out;
}

struct Statement {
    std::int64_t coverage_to_ms = 0;
    double closing_balance = 0;
};

Result<std::optional<Statement>> read_newest_statement(sql::Db& db, std::int64_t account_id) {
    CORVANE_TRY(st, db.prepare(kNewestStatement));
    st->bind(1, account_id);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<Statement>{};
    CORVANE_TRY(to, records::row_get_i64(*st, 0));
    CORVANE_TRY(bal, records::row_get_f64(*st, 1));
    return std::optional<Statement>{Statement{*to, *bal}};
}

Result<double> trades_net_after(sql::Db& db, std::int64_t account_id, std::int64_t after_ms) {
    CORVANE_TRY(st, db.prepare(kTradesAfter));
    st->bind(1, account_id).bind(2, after_ms);
    CORVANE_TRY(row, st->step());
    if (!*row) return 0.0;
    return records::row_get_f64(*st, 0);
}

void warn_read(std::string_view what, std::int64_t account_id, const Error& e) {
    log::write(log::Level::Warn, kTarget,
               fmt::format("{} of account {} couldn't be read: {}", what, account_id, e.message));
}

}  // namespace

ScopeBalances scope_balances(records::SharedDb& shared, const accounts::AccountScope& scope, std::int64_t now_ms) {
    const auto described = accounts::report_scope(shared, scope);
    std::map<std::int64_t, AccountBalance> table;
    for (const auto& sa : described.accounts) {
        AccountBalance ab;
        if (!sa.legacy) {
            const auto info = accounts::account_info(shared, sa.id);
            {
                auto g = shared.lock();
                auto flows = read_cash_flows(g.db(), sa.id);
                if (flows)
                    ab.cash_flows = std::move(*flows);
                else
                    warn_read("cash flows", sa.id, flows.error());
            }
            std::optional<Statement> statement;
            {
                auto g = shared.lock();
                auto s = read_newest_statement(g.db(), sa.id);
                if (s)
                    statement = *s;
                else
                    warn_read("the newest statement", sa.id, s.error());
            }
            // A snapshot's seen time (computer clock) and a statement's coverage end (broker clock)
            // are compared as stored.
            if (statement && (!info || info->seen_ms <= statement->coverage_to_ms)) {
                double trades = 0;
                {
                    auto g = shared.lock();
                    auto t = trades_net_after(g.db(), sa.id, statement->coverage_to_ms);
                    if (t)
                        trades = *t;
                    else
                        warn_read("trades after the statement", sa.id, t.error());
                }
                double flows = 0;
                for (const auto& f : ab.cash_flows)
                    if (f.time_ms > statement->coverage_to_ms) flows += f.amount;
                ab.balance = statement->closing_balance + trades + flows;
                ab.from_statement = true;
            } else if (info) {
                ab.balance = info->balance;
            }
        }
        ab.offset_s = accounts::account_offset_s(shared, sa.id);
        ab.label = sa.label;
        ab.currency = sa.currency;
        ab.legacy = sa.legacy;
        table[sa.id] = std::move(ab);
    }

    ScopeBalances out;
    if (!table.empty()) {
        const std::string& first = table.begin()->second.currency;
        const bool same = std::all_of(table.begin(), table.end(), [&](const auto& e) { return e.second.currency == first; });
        if (same) out.currency = first;
    }
    if (!scope.all && scope.ids.size() == 1) {
        if (auto it = table.find(scope.ids.front()); it != table.end()) {
            out.balance = it->second.balance;
            out.offset_s = it->second.offset_s;
        }
    }
    out.accounts = std::move(table);
    out.now_ms = now_ms;
    return out;
}

}  // namespace corvane::performance
