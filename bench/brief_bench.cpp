// Brief building blocks: the technical read plus the snapshot texts of 30 symbols x 4 timeframes
// (aim: 1 ms), the price check over 10 KB of answer text (100 us), the news tilt over 300 items and
// the news lines over 200 (5 ms each, database read included), and the calendar window over 5,000
// events (5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/brief/snapshot.hpp"
#include "agents/brief/technical_read.hpp"
#include "agents/calendar/calendar.hpp"
#include "agents/news/store.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::brief;

namespace {

std::unique_ptr<records::SharedDb> open_db(const std::string& name) { return bench::open_db("brief_bench", name); }

SymbolTechnicals symbol(int i) {
    SymbolTechnicals s;
    s.symbol = i % 2 ? "EURUSD" : "GBPJPY";
    s.digits = 5;
    s.score = (i * 17) % 120 - 60;
    s.score_label = "mixed";
    s.daily_atr_pct = 0.6;
    s.prev_day = Range{1.11, 1.09, 1.1};
    s.pivots = Pivots{1.1, 1.105, 1.11, 1.095, 1.09};
    for (const char* name : {"D1", "H4", "H1", "M15"}) {
        Timeframe t;
        t.timeframe = name;
        t.close = 1.1 + 0.0001 * i;
        t.bars = 300;
        t.last_time = "2026.12.16 07:00";
        t.ema20 = 1.0995;
        t.ema50 = 1.098;
        t.ema200 = 1.09;
        t.rsi14 = 55.5;
        t.adx14 = 22.1;
        t.atr14 = 0.0021;
        t.macd_hist = 0.00012;
        t.atr_rank_pct = 40;
        t.bb_width_pct = 0.5;
        t.bb_position = 0.6;
        t.change_1_pct = 0.1;
        t.change_5_pct = -0.2;
        t.support = {1.097, 1.095, 1.092};
        t.resistance = {1.103, 1.106, 1.11};
        t.regime = "trending";
        t.efficiency = 0.35;
        s.timeframes.push_back(std::move(t));
    }
    return s;
}

void BM_TechnicalReadAndSnapshots(benchmark::State& state) {
    std::vector<SymbolTechnicals> technicals;
    std::vector<std::optional<MeasuredOutlook>> outlooks;
    for (int i = 0; i < 30; ++i) {
        technicals.push_back(symbol(i));
        MeasuredOutlook o;
        o.symbol = technicals.back().symbol;
        o.rows.push_back(OutlookRow{"24h", 40, 57, 0.1, 52, 0.02, 45, 66});
        outlooks.push_back(o);
    }
    std::vector<calendar::CalendarEvent> events;
    for (int i = 0; i < 20; ++i)
        events.push_back(calendar::CalendarEvent{1'797'000'000'000 + i * 600'000, i % 2 ? "USD" : "EUR", "CPI", "high",
                                                 "0.3%", "0.2%"});
    for (auto _ : state) {
        auto r = technical_read(technicals, outlooks, events);
        std::size_t n = 0;
        for (const auto& t : technicals) n += technical_snapshot_text(t).size();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_TechnicalReadAndSnapshots)->Unit(benchmark::kMicrosecond);

void BM_StrayPrices(benchmark::State& state) {
    TechnicalRead read;
    read.price = 1.085;
    read.atr = 0.001;
    read.levels = {1.082, 1.09, 1.0875, 1.08, 1.095};
    std::string text;
    while (text.size() < 10'000)
        text += "A break of 1.0900 opens 1.0950; RSI 55 and 20 pips above 1.0850 on 2026-11-05 at 13:30, "
                "EURUSD1.0950 or 1,234.5 \u00e9t\u00e9. ";
    state.SetBytesProcessed(0);
    for (auto _ : state) benchmark::DoNotOptimize(stray_prices(text, read));
}
BENCHMARK(BM_StrayPrices)->Unit(benchmark::kMicrosecond);

std::unique_ptr<records::SharedDb> news_db(int items, std::int64_t now) {
    auto db = open_db(fmt::format("news_{}", items));
    auto g = db->lock();
    (void)g->exec("BEGIN");
    for (int i = 0; i < items; ++i) {
        (void)g->run("INSERT INTO news_items (feed_id, guid, title, summary, published_ms, fetched_ms, status) VALUES "
                     "(NULL, ?1, 'Headline', 'Summary', ?2, ?2, 'analyzed')",
                     fmt::format("g{}", i), now - static_cast<std::int64_t>(i) * 200'000);
        (void)g->run("INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, horizon, "
                     "impacts) VALUES (?1, ?2, 'Claude API', 1, 'high', 'why', 'days', ?3)",
                     g->last_insert_rowid(), now,
                     std::string_view(R"([{"symbol":"EURUSD","direction":"bullish","magnitude":"high","rationale":"r"},)"
                                      R"({"symbol":"USDJPY","direction":"bearish","magnitude":"low","rationale":"r"}])"));
    }
    (void)g->exec("COMMIT");
    return db;
}

void BM_NewsTilt(benchmark::State& state) {
    const std::int64_t now = 1'797'000'000'000;
    auto db = news_db(300, now);
    for (auto _ : state) benchmark::DoNotOptimize(news::news_tilt_score(*db, "EURUSD", now));
}
BENCHMARK(BM_NewsTilt)->Unit(benchmark::kMillisecond);

void BM_RecentNewsLines(benchmark::State& state) {
    const std::int64_t now = 1'797'000'000'000;
    auto db = news_db(200, now);
    for (auto _ : state) benchmark::DoNotOptimize(news::recent_news_lines(*db, now - 86'400'000, 200));
}
BENCHMARK(BM_RecentNewsLines)->Unit(benchmark::kMillisecond);

void BM_CalendarWindow(benchmark::State& state) {
    auto db = open_db("calendar");
    {
        auto g = db->lock();
        (void)g->exec("BEGIN");
        static constexpr const char* kImpacts[] = {"low", "medium", "high", "Holiday"};
        for (int i = 0; i < 5000; ++i)
            (void)g->run("INSERT INTO calendar_events (at_ms, currency, title, impact, forecast, previous, fetched_ms) "
                         "VALUES (?1, 'USD', ?2, ?3, '1.0%', '0.9%', 0)",
                         static_cast<std::int64_t>(i) * 60'000, fmt::format("Release {}", i),
                         std::string_view(kImpacts[i % 4]));
        (void)g->exec("COMMIT");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(calendar::calendar_events_between(*db, 0, 5000LL * 60'000, "medium"));
}
BENCHMARK(BM_CalendarWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
