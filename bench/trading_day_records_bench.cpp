// Trading day records on a WAL history.db: the clock frame, plan JSON at its limits, an unchanged
// plan commit on a day with 99 versions, journal marks of 10,000 trades (100,000 with
// CORVANE_BENCH_FULL=1), the review context of a 200-trade day, the loaded view of a 100-trade
// day, and 500 open positions placed against a day.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/day_view.hpp"
#include "agents/trading_day/plan_commit.hpp"
#include "agents/trading_day/plan_content.hpp"
#include "agents/trading_day/positions.hpp"
#include "agents/trading_day/review_context.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::trading_day;

namespace {

using bench::History;

std::unique_ptr<History> make_history(const std::string& name) { return bench::make_history("trading_day_bench", name); }

const std::int64_t kDay = *parse_day("2026-01-30");
const std::int64_t kNow = kDay * kDayMs + 43'200'000;

DayContext day_ctx() { return broker_clock_notes(kDay, 7200, kNow); }

void add_trades(History& h, int n, std::int64_t account) {
    auto g = h.db->lock();
    (void)g->exec("BEGIN");
    for (int i = 1; i <= n; ++i) {
        const std::int64_t open = kDay * kDayMs + (i % 80'000) * 1000;
        (void)g->run("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                     "close_price, profit, open_ms, close_ms, seen_ms) VALUES (?1, 'mt', ?2, 'EURUSD', 'BUY', 1, 1, "
                     "1, 1.5, ?3, ?4, 0)",
                     account, std::int64_t{i}, open, open + 1000);
        (void)g->run("INSERT INTO journal_entries (trade_id, reason, plan_score, updated_ms) VALUES (?1, 'r', 3, 1)",
                     g->last_insert_rowid());
    }
    (void)g->exec("COMMIT");
}

PlanContent full_plan() {
    PlanContent p;
    for (int i = 0; i < 20; ++i) p.symbols.push_back(fmt::format("SYM{}", i));
    for (int i = 0; i < 6; ++i) p.sessions.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1), std::string(40, 's')});
    for (int i = 0; i < 10; ++i) {
        PlaybookRef r{i + 1, i + 1, "Playbook", 1, {}};
        for (int k = 0; k < 10; ++k) r.rules.push_back({"entry", std::string(80, 'r'), true});
        p.playbooks.push_back(std::move(r));
    }
    p.intentions = std::string(4000, 'i');
    p.max_trades = 1000;
    p.max_loss = 1e9;
    for (int i = 0; i < 10; ++i) p.prompts.push_back({std::string(200, 'q'), std::string(2000, 'a')});
    for (int i = 0; i < 30; ++i)
        p.radar.push_back({i + 1, std::string(80, 'n'), 1, std::string(32, 'S'), "H1", std::string(32, 't'), 5, 3,
                           std::string(32, 'a')});
    return p;
}

void BM_BrokerClockNotes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(broker_clock_notes(kDay - 40, 19800, kNow));
}
BENCHMARK(BM_BrokerClockNotes);

void BM_PlanJsonAtLimits(benchmark::State& state) {
    const auto plan = full_plan();
    for (auto _ : state) {
        auto text = plan_content_to_json(plan);
        benchmark::DoNotOptimize(plan_content_from_json(text));
    }
}
BENCHMARK(BM_PlanJsonAtLimits)->Unit(benchmark::kMicrosecond);

void BM_CommitUnchangedAt99(benchmark::State& state) {
    auto h = make_history("commit");
    const AccountKey key{"", 1};
    PlanInput in;
    {
        auto g = h->db->lock();
        for (int v = 1; v <= 99; ++v) {
            in.symbols = {fmt::format("S{}", v)};
            if (!commit_day_plan(g.db(), key, day_ctx(), in, "no", "no", PlanExpectation::any(), v)) std::abort();
        }
    }
    for (auto _ : state) {
        auto g = h->db->lock();
        benchmark::DoNotOptimize(commit_day_plan(g.db(), key, day_ctx(), in, "no", "no", PlanExpectation::any(), 500));
    }
}
BENCHMARK(BM_CommitUnchangedAt99)->Unit(benchmark::kMillisecond);

void BM_JournalMarks(benchmark::State& state) {
    const int n = std::getenv("CORVANE_BENCH_FULL") ? 100'000 : 10'000;
    auto h = make_history("marks");
    add_trades(*h, n, 1);
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(i);
    for (auto _ : state) benchmark::DoNotOptimize(load_journal_marks(*h->db, ids));
}
BENCHMARK(BM_JournalMarks)->Unit(benchmark::kMillisecond);

void BM_ReviewContext200(benchmark::State& state) {
    auto h = make_history("review");
    add_trades(*h, 200, 1);
    DayTradeInput set;
    for (int i = 1; i <= 200; ++i) {
        performance::TradeRow t;
        t.id = i;
        t.account_id = 1;
        t.ticket = i;
        t.profit = 1.5;
        t.open_ms = kDay * kDayMs + i * 1000;
        t.close_ms = t.open_ms + 1000;
        set.closed.push_back(t);
    }
    for (auto _ : state) benchmark::DoNotOptimize(day_review_context(*h->db, day_ctx(), set));
}
BENCHMARK(BM_ReviewContext200)->Unit(benchmark::kMillisecond);

void BM_LoadDay100(benchmark::State& state) {
    auto h = make_history("view");
    add_trades(*h, 100, 1);
    std::int64_t id = 0;
    {
        auto g = h->db->lock();
        id = *ensure_trading_day_id(g.db(), AccountKey{"", 1}, day_ctx(), 1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(load_trading_day(*h->db, id, day_ctx()));
}
BENCHMARK(BM_LoadDay100)->Unit(benchmark::kMillisecond);

void BM_PositionRows500(benchmark::State& state) {
    std::vector<PositionFields> list;
    for (int i = 0; i < 500; ++i)
        list.push_back({{"TYPE", "buy"}, {"TICKET", std::to_string(1000 + i)}, {"TIME", "2026.01.30 10:00:00"},
                        {"SYMBOL", "eurusd"}, {"LOTS", "0.10"}, {"PROFIT", "12.5"}, {"SWAP", "-0.375"}});
    const auto ctx = day_ctx();
    for (auto _ : state) benchmark::DoNotOptimize(parse_position_rows(list, ctx));
}
BENCHMARK(BM_PositionRows500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
