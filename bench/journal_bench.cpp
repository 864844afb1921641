// The journal's stores and the trade review: the view at one step over 50,000 loaded bars, the
// overlays and the gaps of 50,000 bars, an entry save with five tags on a WAL history.db, and the
// playbook list with 200 playbooks, and the statistics text of 2,000 trades read from the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "agents/journal/entries.hpp"
#include "agents/journal/trade_stats.hpp"
#include "agents/playbooks/playbooks.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "agents/trade_review/view.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

using bench::History;

std::unique_ptr<History> make_history(const std::string& name) { return bench::make_history("journal_bench", name); }

constexpr std::int64_t kM1 = 60;
constexpr std::int64_t kT0 = 1767571200;

// n M1 bars with a weekend-sized hole every 7,000 bars and a short hole every 500.
std::vector<trade_review::ReviewBar> bars(std::size_t n) {
    std::vector<trade_review::ReviewBar> out;
    out.reserve(n);
    std::int64_t t = kT0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = 1.1 + 0.01 * std::sin(static_cast<double>(i) / 50.0);
        out.push_back({t, c - 0.0001, c + 0.0003, c - 0.0003, c});
        t += kM1;
        if (i % 7000 == 6999) t += 2 * 86400;
        else if (i % 500 == 499) t += 5 * kM1;
    }
    return out;
}

trade_review::LoadedReview loaded(std::size_t n) {
    trade_review::LoadedReview r;
    r.timeframe = "M1";
    r.bar_seconds = kM1;
    r.bars = bars(n);
    r.overlays = trade_review::chart_emas(r.bars);
    for (const auto& b : r.bars) r.steps.push_back(b.t);
    r.open_t = r.bars[n / 2].t;
    r.close_t = r.bars[n / 2 + 300].t;
    r.gaps = trade_review::bar_gaps(r.bars, kM1, r.open_t, r.close_t);
    for (int i = 0; i < 20; ++i)
        r.events.push_back({"Trade rules", "Breakeven step done", std::nullopt, std::nullopt,
                            static_cast<std::size_t>(n / 2 + static_cast<std::size_t>(i)), std::nullopt});
    return r;
}

void BM_ReviewViewAt(benchmark::State& state) {
    const auto r = loaded(50000);
    std::int64_t step = 0;
    for (auto _ : state) {
        auto v = trade_review::review_view_at(r, step);
        benchmark::DoNotOptimize(v);
        step = (step + 7919) % 50000;
    }
}
BENCHMARK(BM_ReviewViewAt)->Unit(benchmark::kMicrosecond);

void BM_ChartEmas(benchmark::State& state) {
    const auto b = bars(50000);
    for (auto _ : state) benchmark::DoNotOptimize(trade_review::chart_emas(b));
}
BENCHMARK(BM_ChartEmas)->Unit(benchmark::kMillisecond);

void BM_BarGaps(benchmark::State& state) {
    const auto b = bars(50000);
    for (auto _ : state) benchmark::DoNotOptimize(trade_review::bar_gaps(b, kM1, b[100].t, b[40000].t));
}
BENCHMARK(BM_BarGaps)->Unit(benchmark::kMicrosecond);

void BM_SaveJournalEntry(benchmark::State& state) {
    auto h = make_history("save");
    journal::SaveEntry e;
    e.reason = "The break of the Asian range, as planned.";
    e.notes = std::string(400, 'n');
    e.setup_id = 1;
    e.mistake_ids = {8, 9, 10, 11};
    e.plan_score = 4;
    e.mood = "calm";
    std::int64_t now = 1;
    for (auto _ : state) {
        e.ticket = 1 + now % 50;
        auto r = journal::save_journal_entry(*h->db, e, "", ++now);
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_SaveJournalEntry)->Unit(benchmark::kMicrosecond);

void BM_ListPlaybooks(benchmark::State& state) {
    auto h = make_history("playbooks");
    {
        auto g = h->db->lock();
        (void)g->exec("BEGIN");
        for (int i = 0; i < 200; ++i) {
            playbooks::PlaybookInput in{fmt::format("Playbook {}", i), "d", "r", "m", {}};
            for (int k = 0; k < 8; ++k) in.rules.push_back({"entry", fmt::format("rule {}", k), k % 2 == 0});
            (void)playbooks::insert_playbook(g.db(), in, "", 1);
        }
        (void)g->exec("COMMIT");
    }
    (void)playbooks::list_playbooks(*h->db, true, 1);
    for (auto _ : state) benchmark::DoNotOptimize(playbooks::list_playbooks(*h->db, true, 2));
}
BENCHMARK(BM_ListPlaybooks)->Unit(benchmark::kMillisecond);

void BM_ClosedTradesText(benchmark::State& state) {
    auto h = make_history("stats");
    {
        auto g = h->db->lock();
        (void)g->exec("BEGIN");
        (void)g->exec("INSERT INTO trading_accounts (id, platform, server, login, name, currency, origin, created_ms) "
                      "VALUES (2, 'MT5', 'Srv', '20', 'Main', 'USD', 'bridge', 1)");
        const char* symbols[] = {"EURUSD", "GBPUSD", "XAUUSD", "USDJPY", "US30"};
        for (int i = 1; i <= 2000; ++i) {
            const std::int64_t close = 1767571200000 - static_cast<std::int64_t>(i) * 600'000;
            (void)g->run("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                         "close_price, sl, profit, open_ms, close_ms, source, seen_ms) VALUES (2, 'mt', ?1, ?2, 'BUY', 1, "
                         "1.1, 1.1 + ?3 / 100000.0, 1.09, ?3, ?4, ?5, ?6, 1)",
                         std::int64_t{i}, symbols[i % 5], static_cast<double>((i * 37) % 200 - 90), close - 3'600'000,
                         close, i % 3 ? "" : "app");
            if (i % 4 == 0)
                (void)g->run("INSERT INTO journal_entries (trade_id, plan_score, mood, reviewed_ms, updated_ms) "
                             "VALUES (?1, 4, 'calm', 1, 1)",
                             g->last_insert_rowid());
        }
        (void)g->exec("COMMIT");
    }
    for (auto _ : state) {
        auto stats = journal::build_journal_stats(*h->db, std::nullopt, 0, 2000);
        benchmark::DoNotOptimize(journal::closed_trades_text(stats, "last 30 days, from MetaTrader"));
    }
}
BENCHMARK(BM_ClosedTradesText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
