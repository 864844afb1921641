// The trading day's answers and journal figures: the trade-row writer over 10,000 rows, the
// performance writer with 5,000 equity points and 10,000 trade points, the journal statistics of
// 10,000 and 100,000 trades with marks (30 % reviewed, 5 setups, 8 mistakes), the journal trades of
// 10,000 rows on a WAL history.db, the day facts of an account of 20,000 trades, a note added to a day
// of 499 notes, and the trend desk's entry guard with 50 closes and 500 calendar events.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "agents/journal/journal_trades.hpp"
#include "agents/journal/stats.hpp"
#include "agents/performance/stats.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "agents/trading_day/day_facts.hpp"
#include "agents/trading_day/day_notes.hpp"
#include "agents/trend/entry_guard.hpp"
#include "core/json/json.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr std::int64_t kHour = 3'600'000;
const std::int64_t kDay = *trading_day::parse_day("2026-01-30");
const std::int64_t kNow = kDay * trading_day::kDayMs + 43'200'000;

using bench::History;

// Account 5 with `trades` closed trades, one every 30 minutes back from the day's end, a third of
// them journaled with a setup and a mistake.
std::unique_ptr<History> make_history(const std::string& name, int trades) {
    auto h = bench::make_history("trading_day_bench", name);
    auto g = h->db->lock();
    auto r = g->exec(fmt::format(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, offset_s, currency)
  VALUES (5, 'MT5', 'S', '50', 'Five', 'bridge', 1, 7200, 'USD');
INSERT INTO journal_tags (id, kind, name) VALUES (9001, 'setup', 'Flag'), (9002, 'mistake', 'Late');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  open_ms, close_ms, source, seen_ms)
  SELECT i, 5, 'mt5_close', i, CASE i % 3 WHEN 0 THEN 'EURUSD' WHEN 1 THEN 'GBPUSD' ELSE 'XAUUSD' END, 'BUY', 1, 1.1,
    1.1 + ((i * 37) % 21 - 10) / 1000.0, 1.09, (i * 37) % 21 - 10, {1} - i * 1800000 - 600000, {1} - i * 1800000, 'app', 0
  FROM n;
INSERT INTO journal_entries (trade_id, reason, plan_score, mood, reviewed_ms, mfe_r, updated_ms)
  SELECT id, 'r', 4, 'calm', 1, 1.5, 1 FROM closed_trades WHERE id % 3 = 0;
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin)
  SELECT id, 9001, 'confirmed', 'user' FROM closed_trades WHERE id % 3 = 0;
)sql",
                                 trades, (kDay + 1) * trading_day::kDayMs));
    if (!r) throw std::runtime_error(r.error().message);
    return h;
}

std::vector<performance::TradeRow> rows(int n) {
    std::vector<performance::TradeRow> out;
    for (int i = 0; i < n; ++i) {
        performance::TradeRow t;
        t.id = i + 1;
        t.account_id = 5;
        t.ext_kind = "mt5_close";
        t.ticket = 100000 + i;
        t.symbol = i % 2 ? "EURUSD" : "GBPUSD";
        t.side = "BUY";
        t.lots = 0.1;
        t.open_price = 1.0852;
        t.close_price = 1.0871;
        t.profit = (i * 37) % 201 - 100;
        t.open_ms = 1'700'000'000'000 + i * kHour;
        t.close_ms = t.open_ms + kHour / 2;
        t.source = i % 3 ? "app" : "";
        if (i % 4) t.r = ((i * 13) % 9 - 4) / 2.0;
        out.push_back(std::move(t));
    }
    return out;
}

void BM_TradeRowWriter(benchmark::State& state) {
    std::vector<trading_day::JournalTrade> trades;
    for (auto& t : rows(10'000)) {
        trading_day::JournalTrade jt;
        jt.trade = std::move(t);
        jt.journal.mistakes = {"Late"};
        jt.approach.state = "not_recorded";
        jt.approach.text = "Not recorded";
        trades.push_back(std::move(jt));
    }
    for (auto _ : state) {
        JsonWriter w;
        journal::write_trade_rows(w, trades);
        benchmark::DoNotOptimize(w.str().data());
    }
}
BENCHMARK(BM_TradeRowWriter)->Unit(benchmark::kMillisecond);

void BM_PerformanceStatsWriter(benchmark::State& state) {
    performance::PerformanceStats s;
    for (int i = 0; i < 5'000; ++i) s.equity.push_back({i * kHour, i * 1.5, i * 0.1, i * 0.01, 3.25, 0.5});
    for (int i = 0; i < 10'000; ++i) {
        performance::TradePoint p;
        p.id = i;
        p.symbol = "EURUSD";
        p.side = "BUY";
        p.origin = "app";
        p.net = i * 0.37;
        p.r = 1.25;
        s.points.push_back(std::move(p));
    }
    for (auto _ : state) {
        JsonWriter w;
        performance::write_performance_stats(w, s);
        benchmark::DoNotOptimize(w.str().data());
    }
}
BENCHMARK(BM_PerformanceStatsWriter)->Unit(benchmark::kMillisecond);

void BM_JournalStats(benchmark::State& state) {
    const auto trades = rows(static_cast<int>(state.range(0)));
    std::map<std::int64_t, trading_day::JournalMark> marks;
    static const std::string setups[] = {"Flag", "Range", "Break", "Pullback", "Fade"};
    static const std::string mistakes[] = {"Late", "Early", "Size", "Stop", "Chase", "Revenge", "Bored", "Tilt"};
    for (const auto& t : trades) {
        if (t.id % 10 >= 3) continue;
        auto& m = marks[t.id];
        m.reviewed = true;
        m.setup = setups[t.id % 5];
        if (t.id % 2) m.mistakes = {mistakes[t.id % 8]};
        m.plan_score = static_cast<std::uint8_t>(t.id % 5 + 1);
        m.mood = "calm";
        m.mfe_r = 2.0;
    }
    for (auto _ : state) benchmark::DoNotOptimize(journal::journal_stats_impl(trades, 0, marks));
}
BENCHMARK(BM_JournalStats)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LoadJournalTrades(benchmark::State& state) {
    static auto h = make_history("journal", 10'000);
    std::vector<performance::TradeRow> list;
    {
        auto g = h->db->lock();
        auto all = performance::query_trades(g.db(), sql::SqlText("t.id > ?1"), {std::int64_t{0}, std::int64_t{10'000}});
        if (!all) throw std::runtime_error(all.error().message);
        list = std::move(*all);
    }
    for (auto _ : state) benchmark::DoNotOptimize(journal::load_journal_trades(*h->db, list));
}
BENCHMARK(BM_LoadJournalTrades)->Unit(benchmark::kMillisecond);

void BM_BuildDayFacts(benchmark::State& state) {
    static auto h = make_history("facts", 20'000);
    const auto ctx = trading_day::broker_clock_notes(kDay, 7200, kNow);
    for (auto _ : state) {
        auto f = trading_day::build_day_facts(*h->db, trading_day::AccountKey{"", 5}, ctx, {}, kNow);
        if (!f) state.SkipWithError(f.error().message.c_str());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_BuildDayFacts)->Unit(benchmark::kMillisecond);

void BM_AddNoteToADayOf499(benchmark::State& state) {
    auto h = make_history("notes", 0);  // each run starts from 499 notes
    const auto ctx = trading_day::broker_clock_notes(kDay, 7200, kNow);
    const trading_day::AccountKey account{"", 5};
    if (!trading_day::trading_day_add_note_impl(*h->db, account, ctx, "trade", "first", 1)) throw std::runtime_error("note");
    {
        auto g = h->db->lock();
        (void)g->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 498) INSERT INTO "
                      "trading_day_notes (day_id, at_ms, phase, text) SELECT (SELECT id FROM trading_days), 5, 'trade', "
                      "'note ' || i FROM n");
    }
    for (auto _ : state) {
        auto v = trading_day::trading_day_add_note_impl(*h->db, account, ctx, "review", "the 500th", 2);
        if (!v) {
            state.SkipWithError(v.error().message.c_str());
            break;
        }
        state.PauseTiming();
        auto g = h->db->lock();
        (void)g->exec("DELETE FROM trading_day_notes WHERE text = 'the 500th'");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddNoteToADayOf499)->Unit(benchmark::kMillisecond);

void BM_TrendGuard(benchmark::State& state) {
    trend::TrendGuardContext cx;
    cx.offset_known = true;
    cx.offset_s = 7200;
    const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "AUDUSD"};
    for (int i = 0; i < 50; ++i) cx.closes.push_back({symbols[i % 5], "taking profit before CPI", kNow - i * kHour, i % 2 == 0});
    for (int i = 0; i < 500; ++i) {
        calendar::CalendarEvent e;
        e.currency = i % 2 ? "USD" : "EUR";
        e.title = "Release";
        e.impact = i % 3 ? "high" : "medium";
        e.at_ms = kNow - 100 * kHour + i * kHour / 2;
        cx.events.push_back(std::move(e));
    }
    for (auto _ : state) benchmark::DoNotOptimize(trend::trend_entry_wait("NZDCHF", "H1", kNow, cx));
}
BENCHMARK(BM_TrendGuard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
