// Records stores: building the trade strategy attribution index (10,000 pieces and entries, 10,000
// assertions, 1,000 references) and one lookup in it, and the brief list of a database with 5,000
// briefs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/records/attribution.hpp"
#include "agents/records/briefs.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

struct Fixture {
    fs::path dir;
    std::unique_ptr<SharedDb> db;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.dir = fs::temp_directory_path() / fmt::format("records_stores_bench_{}", ::getpid());
        fs::remove_all(x.dir);
        fs::create_directories(x.dir);
        OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = open_history_db(x.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        x.db = std::make_unique<SharedDb>(std::move(*db));
        auto g = x.db->lock();
        (void)g->exec("BEGIN");
        for (int i = 1; i <= 1000; ++i)
            (void)g->run("INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot,"
                         " snapshot_hash, created_ms) VALUES (?1, 'rule', ?2, '1', 'v1', 'Rule', '{}', ?3, 1)",
                         i, std::to_string(i), fmt::format("{:064}", i));
        for (int i = 1; i <= 10000; ++i) {
            (void)g->run("INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state,"
                         " captured_ref_id, created_ms) VALUES (?1, 1, 'mt4_ticket', ?1, 1, 'rule', 'captured', ?2, 1)",
                         i, 1 + i % 1000);
            (void)g->run("INSERT INTO strat_pieces (trade_id, entry_id, link, linked_ms) VALUES (?1, ?1, 'own_ticket', 1)",
                         i);
            (void)g->run("INSERT INTO strat_assertions (target, target_id, state, ref_id, by, at_ms) VALUES"
                         " (?1, ?2, 'assigned_after_close', ?3, 'user', 1)",
                         i % 2 ? "trade" : "entry", i, 1 + i % 1000);
        }
        for (int i = 1; i <= 5000; ++i)
            (void)g->run("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols, brief) VALUES"
                         " (?1, 'd', 'ok', 'schedule', 'p', '[]', '{\"headline\":\"h\"}')",
                         i);
        (void)g->exec("COMMIT");
        return x;
    }();
    return f;
}

void BM_LoadTradeStrategyLinks(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto g = f.db->lock();
        auto links = load_trade_strategy_links(g.db());
        if (!links) state.SkipWithError(links.error().message.c_str());
        benchmark::DoNotOptimize(links);
    }
}
BENCHMARK(BM_LoadTradeStrategyLinks)->Unit(benchmark::kMillisecond);

void BM_TradeStrategyView(benchmark::State& state) {
    auto& f = fixture();
    auto g = f.db->lock();
    auto links = load_trade_strategy_links(g.db()).value();
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trade_strategy_view(links, 1 + (t++ % 10000)));
    }
}
BENCHMARK(BM_TradeStrategyView);

void BM_ListBriefSummaries(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto list = list_brief_summaries(*f.db, 60);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListBriefSummaries)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
