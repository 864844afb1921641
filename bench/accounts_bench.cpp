// Trading accounts and closed-trade identity on a WAL history.db: the steady-state history sync
// (2,000 known rows, nothing new: the time is the lock hold of one sync), a first sync of 10,000
// new rows, the accounts overview with 20 accounts and 100,000 trades, an earlier-history plan over
// 20,000 trades with evidence, the opening tickets of a 50-step chain and the stored reporting
// scope with five ids.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/accounts/assignment.hpp"
#include "agents/accounts/overview.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/identity/closed_trades.hpp"
#include "agents/identity/history_sync.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

using bench::History;

std::unique_ptr<History> make_history(const std::string& name) { return bench::make_history("accounts_bench", name); }

void add_accounts(History& h, int n) {
    auto g = h.db->lock();
    for (int a = 2; a < 2 + n; ++a)
        (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
                     "(?1, 'MT5', 'Srv', ?2, 'USD', 'bridge', ?1)",
                     a, std::to_string(5000 + a));
}

std::string mt_time(std::int64_t s) {
    return fmt::format("2026.{:02}.{:02} {:02}:{:02}:{:02}", 1 + (s / 2'419'200) % 12, 1 + (s / 86'400) % 28,
                       (s / 3600) % 24, (s / 60) % 60, s % 60);
}

std::vector<identity::ReplyRow> book(int n, std::int64_t first_ticket) {
    std::vector<identity::ReplyRow> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::int64_t t = first_ticket + i;
        rows.push_back({{"TICKET", std::to_string(t)},    {"TYPE", i % 2 ? "SELL" : "BUY"}, {"TIME", mt_time(i * 600)},
                        {"CLOSE_TIME", mt_time(i * 600 + 300)}, {"SYMBOL", "EURUSD"},         {"LOTS", "0.1"},
                        {"PRICE", "1.1"},                 {"CLOSE_PRICE", "1.2"},          {"PROFIT", "10"},
                        {"POSITION_ID", std::to_string(t)}, {"DEAL", std::to_string(t)},   {"POS_STATE", "closed"}});
    }
    return rows;
}

void BM_SyncKnownRows(benchmark::State& state) {
    auto h = make_history("known");
    add_accounts(*h, 1);
    const auto account = *accounts::get_trading_account(*h->db, 2);
    const auto rows = book(2000, 100000);
    if (!identity::sync_closed_trades(*h->db, account, rows, true, 1, 1)) state.SkipWithError("first sync failed");
    for (auto _ : state) {
        auto r = identity::sync_closed_trades(*h->db, account, rows, true, 1, 2);
        if (!r || !r->added.empty()) state.SkipWithError("the steady sync added trades");
    }
}
BENCHMARK(BM_SyncKnownRows)->Unit(benchmark::kMillisecond);

void BM_FirstSyncOfNewRows(benchmark::State& state) {
    const auto rows = book(10000, 200000);
    for (auto _ : state) {
        state.PauseTiming();
        auto h = make_history("first");
        add_accounts(*h, 1);
        const auto account = *accounts::get_trading_account(*h->db, 2);
        state.ResumeTiming();
        auto r = identity::sync_closed_trades(*h->db, account, rows, true, 1, 1);
        if (!r || r->added.size() != rows.size()) state.SkipWithError("the first sync missed rows");
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncOfNewRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AccountsOverview(benchmark::State& state) {
    auto h = make_history("overview");
    add_accounts(*h, 20);
    {
        auto g = h->db->lock();
        (void)g->exec("BEGIN");
        for (int i = 0; i < 100000; ++i)
            (void)g->run("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                         "close_price, profit, open_ms, close_ms, seen_ms) VALUES (?1, 'mt5_close', ?2, 'EURUSD', "
                         "'BUY', 1, 1, 1, 1, 0, ?2, 0)",
                         1 + i % 21, i + 1);
        (void)g->exec("COMMIT");
    }
    for (auto _ : state) {
        auto o = accounts::accounts_overview(*h->db);
        benchmark::DoNotOptimize(o.accounts.size());
    }
}
BENCHMARK(BM_AccountsOverview)->Unit(benchmark::kMillisecond);

void BM_PlanAssignment(benchmark::State& state) {
    auto h = make_history("plan");
    add_accounts(*h, 3);
    {
        auto g = h->db->lock();
        (void)g->exec("BEGIN");
        for (int i = 1; i <= 20000; ++i) {
            (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                         "close_price, profit, open_ms, close_ms, seen_ms) VALUES (?1, 1, 'legacy', ?1, 'EURUSD', "
                         "'BUY', 1, 1, 1, 1, 0, ?2, 0)",
                         i, std::int64_t{i} * 3'600'000);
            (void)g->run("INSERT INTO legacy_evidence (trade_id, account_id, fields_match, seen_ms) VALUES (?1, ?2, ?3, 0)",
                         i, 2 + i % 3, i % 7 != 0);
        }
        (void)g->exec("COMMIT");
    }
    for (auto _ : state) {
        auto g = h->db->lock();
        auto p = accounts::plan_assignment(g.db(), 2, accounts::AssignmentMode::Remaining);
        if (!p) state.SkipWithError("the plan failed");
        benchmark::DoNotOptimize(p->trades);
    }
}
BENCHMARK(BM_PlanAssignment)->Unit(benchmark::kMillisecond);

void BM_OpenTicketsChain(benchmark::State& state) {
    auto h = make_history("chain");
    {
        auto g = h->db->lock();
        (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES (2, 'MT4', "
                     "'S', '2', 'bridge', 0)");
        for (int i = 0; i <= 50; ++i)
            (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                         "close_price, profit, open_ms, close_ms, seen_ms, comment) VALUES (?1, 2, 'mt4_ticket', ?2, "
                         "'X', 'BUY', 1, 1, 1, 0, 0, 0, 0, ?3)",
                         identity::kFirstTradeId + i, 1000 + i, fmt::format("from #{}", 1001 + i));
    }
    for (auto _ : state) {
        auto g = h->db->lock();
        auto t = identity::open_tickets_of_trade(g.db(), identity::kFirstTradeId);
        benchmark::DoNotOptimize(t->size());
    }
}
BENCHMARK(BM_OpenTicketsChain)->Unit(benchmark::kMicrosecond);

void BM_ReportingScope(benchmark::State& state) {
    auto h = make_history("scope");
    add_accounts(*h, 5);
    {
        auto g = h->db->lock();
        (void)g->run("INSERT INTO app_kv (k, v) VALUES ('reporting_account', '{\"kind\":\"only\",\"ids\":[2,3,4,5,6]}')");
    }
    for (auto _ : state) {
        auto s = accounts::reporting_account_scope(*h->db);
        benchmark::DoNotOptimize(s.ids.size());
    }
}
BENCHMARK(BM_ReportingScope)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
