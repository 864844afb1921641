// The statement import on a WAL history.db: the plan of a 100,000-trade statement against 100,000
// journal trades plus earlier history (context digest included), the import of 100,000 new trades
// in one transaction, and the conflict listing over 10,000 conflicts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/imports/apply.hpp"
#include "agents/imports/conflicts.hpp"
#include "agents/imports/plan.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr int kTrades = 100'000;
constexpr std::int64_t kT0 = 1'704'103'200'000;

using bench::History;

std::unique_ptr<History> make_history(const std::string& name) {
    auto h = bench::make_history("imports_bench", name);
    auto g = h->db->lock();
    (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
                 "(7, 'MT5', 'Bench-Srv', '5012345', 'USD', 'bridge', 1)");
    return h;
}

statement::StatementTrade trade_at(int i) {
    statement::StatementTrade t;
    t.key = 1'000'000 + i;
    t.symbol = i % 3 ? "EURUSD" : "XAUUSD";
    t.side = i % 2 ? "BUY" : "SELL";
    t.lots = 0.1;
    t.open_price = 1.1;
    t.close_price = 1.1002;
    t.profit = 2;
    t.open_ms = kT0 + std::int64_t{i} * 60'000;
    t.close_ms = t.open_ms + 30'000;
    t.pos_state = "closed";
    return t;
}

statement::ParsedStatement big_statement() {
    statement::ParsedStatement s;
    s.source_kind = statement::kSourceMt5Html;
    s.parser = "mt5_html@1";
    s.header.platform = "MT5";
    s.header.login = "5012345";
    s.header.server = "Bench-Srv";
    s.header.currency = "USD";
    s.period_from_ms = kT0;
    s.period_to_ms = kT0 + std::int64_t{kTrades} * 60'000;
    for (int i = 0; i < kTrades; ++i) s.trades.push_back(trade_at(i));
    return s;
}

// The account's journal holds every statement trade (half of them with another profit) and earlier
// history 20,000 other trades.
void seed_journal(History& h) {
    auto g = h.db->lock();
    auto tx = sql::Transaction::begin(g.db());
    for (int i = 0; i < kTrades; ++i) {
        const auto t = trade_at(i);
        (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                     "close_price, profit, open_ms, close_ms, seen_ms, currency) VALUES (?1, 7, 'mt5_close', ?2, ?3, ?4, "
                     "?5, ?6, ?7, ?8, ?9, ?10, 1, 'USD')",
                     (std::int64_t{1} << 52) + i, t.key, t.symbol, t.side, t.lots, t.open_price, t.close_price,
                     i % 2 ? 2.0 : 3.0, t.open_ms, t.close_ms);
    }
    for (int i = 0; i < 20'000; ++i)
        (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                     "close_price, profit, open_ms, close_ms, seen_ms) VALUES (?1, 1, 'legacy', ?1, 'GBPUSD', 'BUY', 1, "
                     "1.3, 1.31, 5, ?2, ?2, 1)",
                     std::int64_t{10 + i}, kT0 - std::int64_t{i} * 1000);
    (void)tx->commit();
}

imports::ImportSource bench_source() {
    imports::ImportSource s;
    s.file_name = "bench.htm";
    s.fingerprint = "bench";
    return s;
}

void BM_BuildImportPlan(benchmark::State& state) {
    auto h = make_history("plan");
    seed_journal(*h);
    const auto s = big_statement();
    for (auto _ : state) {
        auto g = h->db->lock();
        auto plan = imports::build_import_plan(g.db(), s, imports::ImportMapping{}, bench_source());
        if (!plan) state.SkipWithError(plan.error().message.c_str());
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_BuildImportPlan)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplyImport(benchmark::State& state) {
    const auto s = big_statement();
    for (auto _ : state) {
        state.PauseTiming();
        auto h = make_history("apply");
        std::string token;
        {
            auto g = h->db->lock();
            auto plan = imports::build_import_plan(g.db(), s, imports::ImportMapping{}, bench_source());
            if (plan) token = plan->token;
        }
        state.ResumeTiming();
        auto g = h->db->lock();
        auto r = imports::apply_import(g.db(), s, imports::ImportMapping{}, bench_source(), token, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ApplyImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ListImportConflicts(benchmark::State& state) {
    auto h = make_history("conflicts");
    {
        auto g = h->db->lock();
        auto tx = sql::Transaction::begin(g.db());
        (void)g->run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
                     "(1, 1, 7, 'bench.htm', 'x', 'mt5_html@1')");
        for (int i = 0; i < 10'000; ++i) {
            (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                         "close_price, profit, open_ms, close_ms, seen_ms) VALUES (?1, 7, 'mt5_close', ?2, 'EURUSD', "
                         "'BUY', 1, 1.1, 1.2, 10, 1, 2, 1)",
                         (std::int64_t{1} << 52) + i, std::int64_t{i});
            (void)g->run("INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming) VALUES (1, ?1, "
                         "'profit', '10.0', '12.5')",
                         (std::int64_t{1} << 52) + i);
        }
        (void)tx->commit();
    }
    for (auto _ : state) {
        auto list = imports::list_import_conflicts(*h->db, std::nullopt, false);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListImportConflicts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
