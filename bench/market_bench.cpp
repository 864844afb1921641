// Market data: the bar store (batches of 1k, 10k and 100k bars into an empty series and over
// stored bars), the series listing over 1M stored bars, the audit of a 1M-bar M1 series with a
// decades-long hole, the market state of 1,000 bars, reading a 5,000-record BARS reply, and a
// 5,000-bar download from the in-process simulated Expert Advisor.
// The 10M-bar listing runs only with CORVANE_BENCH_BIG=1 (it fills the store for minutes).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/market/audit.hpp"
#include "agents/market/download.hpp"
#include "agents/health/data_quality.hpp"
#include "agents/market/flows.hpp"
#include "agents/market/health_rows.hpp"
#include "agents/market/recheck.hpp"
#include "agents/market/positioning.hpp"
#include "agents/market/strength.hpp"
#include "agents/market/yields.hpp"
#include "agents/market/store.hpp"
#include "agents/market/technicals.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "engine/wire/reply.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::market;

namespace {

std::unique_ptr<records::SharedDb> open_db(const std::string& name) { return bench::open_db("market_bench", name); }

std::vector<Bar> minutes(std::int64_t n, std::int64_t start = 1'600'000'000 / 60 * 60) {
    std::vector<Bar> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double c = 1.1 + 0.001 * std::sin(static_cast<double>(i) * 0.01);
        out.push_back(Bar{format_mt_time(start + 60 * i), c, c + 0.0005, c - 0.0005, c, 10});
    }
    return out;
}

void BM_StoreBars(benchmark::State& state) {
    const auto n = state.range(0);
    const bool overlap = state.range(1) != 0;
    auto db = open_db(fmt::format("store_{}_{}", n, overlap));
    auto bars = minutes(n);
    int series = 0;
    if (overlap) (void)store_bars(*db, "EURUSD", "M1", 5, kSourceMetaTrader, bars, 1);
    for (auto _ : state) {
        const std::string symbol = overlap ? "EURUSD" : fmt::format("S{}", series++);
        auto r = store_bars(*db, symbol, "M1", 5, kSourceMetaTrader, bars, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
    state.counters["bars/s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreBars)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_ListBarSeries(benchmark::State& state) {
    const auto total = state.range(0);
    if (total > 1'000'000 && !std::getenv("CORVANE_BENCH_BIG")) {
        state.SkipWithError("set CORVANE_BENCH_BIG=1 for the 10M-bar listing");
        return;
    }
    static std::map<std::int64_t, std::unique_ptr<records::SharedDb>> dbs;
    auto& db = dbs[total];
    if (!db) {
        db = open_db(fmt::format("list_{}", total));
        const std::int64_t per = 100'000;
        for (std::int64_t s = 0; s * per < total; ++s)
            (void)store_bars(*db, fmt::format("SYM{:03}", s), "M1", 5, kSourceMetaTrader, minutes(per), 1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(list_bar_series(*db));
}
BENCHMARK(BM_ListBarSeries)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditSeries(benchmark::State& state) {
    static auto db = [] {
        auto d = open_db("audit");
        auto bars = minutes(1'000'000);
        // A decades-long hole before the last bar.
        bars.back().time = format_mt_time(1'600'000'000 / 60 * 60 + std::int64_t{60} * 30'000'000);
        (void)store_bars(*d, "EURUSD", "M1", 5, kSourceMetaTrader, bars, 1);
        return d;
    }();
    for (auto _ : state) benchmark::DoNotOptimize(audit_bar_series(*db, true, 2'000'000'000 + 60 * 30'000'000LL));
}
BENCHMARK(BM_AuditSeries)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScanGapsCapped(benchmark::State& state) {
    MarketHours all;
    all.open_slots.assign(168, true);
    std::vector<std::int64_t> times = {0, std::int64_t{60} * 30'000'000};
    for (auto _ : state) benchmark::DoNotOptimize(scan_gaps(times, 60, all));
}
BENCHMARK(BM_ScanGapsCapped)->Unit(benchmark::kMillisecond);

void BM_TimeframeTechnicals(benchmark::State& state) {
    auto bars = minutes(1000);
    for (auto _ : state) benchmark::DoNotOptimize(timeframe_technicals("M1", bars, 5));
}
BENCHMARK(BM_TimeframeTechnicals)->Unit(benchmark::kMicrosecond);

void BM_ReadBarRows(benchmark::State& state) {
    std::vector<BarRecord> records;
    for (const auto& b : minutes(5000))
        records.push_back(BarRecord{{"TIME", b.time}, {"OPEN", "1.10012"}, {"HIGH", "1.10112"}, {"LOW", "1.09912"},
                                    {"CLOSE", "1.10062"}, {"VOLUME", "123"}});
    for (auto _ : state) benchmark::DoNotOptimize(parse_bar_rows(records));
    state.counters["records/s"] = benchmark::Counter(5000.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadBarRows)->Unit(benchmark::kMillisecond);

void BM_DownloadFromSimulatedEa(benchmark::State& state) {
    sim_ea::SimTerminal sim;
    sim.set_time_s(1'741'356'000);
    MetaTraderLink link;
    link.connected = [] { return true; };
    int id = 0;
    link.request_bars = [&](const std::string& symbol, const std::string& tf, std::uint32_t count,
                            std::uint32_t shift) -> Result<BarsReply> {
        const std::string wire = shift ? fmt::format("BARS|{}|{}|{}|{}", symbol, tf, count, shift)
                                       : fmt::format("BARS|{}|{}|{}", symbol, tf, count);
        auto line = sim.execute(fmt::format("@{}|{}", ++id, wire));
        auto parsed = engine::parse_reply(line.value_or(""));
        auto* reply = std::get_if<engine::Reply>(&parsed);
        if (!reply) return fail("unreadable reply");
        return BarsReply{reply->ok(), reply->kind, reply->detail, reply->fields, reply->records};
    };
    int round = 0;
    auto db = open_db("download");
    for (auto _ : state) {
        // A fresh series each time: the whole 5,000 bars are downloaded.
        const int k = round++;
        auto r = sync_bars_from_metatrader(link, *db, k % 2 ? "EURUSD" : "XAUUSD", k % 4 < 2 ? "M1" : "M5", {}, 5000,
                                           [] { return std::int64_t{1}; });
        if (!r) state.SkipWithError(r.error().message.c_str());
        state.PauseTiming();
        (void)db->lock().db().exec("DELETE FROM bars; DELETE FROM bar_series;");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DownloadFromSimulatedEa)->Unit(benchmark::kMillisecond);

// The flows read uncached: 20 years of D1 bars, about 1,000 weekly reports on each side of EURJPY,
// and 20 years of daily 2-year yields on both sides.
void BM_FlowsRead(benchmark::State& state) {
    auto db = open_db("flows");
    const std::int64_t first_day = 7305;  // 1990-01-01
    auto iso = [](std::int64_t day) {
        return format_mt_time(day * 86400).substr(0, 10);  // "YYYY.MM.DD"
    };
    auto dashed = [&](std::int64_t day) {
        auto t = iso(day);
        t[4] = '-';
        t[7] = '-';
        return t;
    };
    for (const char* market : {"099741", "097741"}) {
        std::vector<CotReportRow> rows;
        for (int k = 0; k < 1000; ++k)
            rows.push_back({dashed(first_day + 7 * k), 1000.0 + k, 400.0 + 50 * std::sin(k * 0.1), 300, {}, {}});
        (void)store_cot_reports(*db, market, rows);
    }
    for (const char* series : {"EUR.2Y", "JPY.2Y"}) {
        std::vector<YieldRow> rows;
        for (int k = 0; k < 7300; ++k) rows.push_back({dashed(first_day + k), 2.0 + std::sin(k * 0.01), });
        (void)store_yields(*db, series, rows);
    }
    std::vector<Bar> bars;
    for (int k = 0; k < 7300; ++k) {
        const double c = 130 + 10 * std::sin(k * 0.003);
        bars.push_back(Bar{format_mt_time((first_day + k) * 86400), c, c + 0.5, c - 0.5, c, 0});
    }
    (void)store_bars(*db, "EURJPY", "D1", 3, kSourceMetaTrader, bars, 1);
    for (auto _ : state) {
        clear_flows_cache();
        auto read = flows_read(*db, "EURJPY", 1);
        benchmark::DoNotOptimize(read);
        if (!read.positioning || !read.open_interest || !read.rates) state.SkipWithError("a part is missing");
    }
}
BENCHMARK(BM_FlowsRead)->Unit(benchmark::kMillisecond);

void BM_ComputeMeter(benchmark::State& state) {
    std::vector<StrengthPair> pairs;
    int n = 0;
    for (const auto& name : standard_pair_names()) {
        StrengthPair p;
        p.symbol = name;
        p.base = name.substr(0, 3);
        p.quote = name.substr(3, 3);
        for (int k = 0; k < 200; ++k) p.closes.push_back(1.0 + 0.01 * std::sin(k * 0.1 + n));
        p.atr = 0.002;
        pairs.push_back(std::move(p));
        ++n;
    }
    for (auto _ : state) benchmark::DoNotOptimize(compute_meter(pairs, 4));
}
BENCHMARK(BM_ComputeMeter)->Unit(benchmark::kMicrosecond);

// The re-check when no bar was ever revised: one query for the high-water mark.
void BM_RecheckNothingRevised(benchmark::State& state) {
    static auto db = [] {
        auto d = open_db("recheck");
        (void)store_bars(*d, "EURUSD", "H1", 5, kSourceMetaTrader, minutes(10'000), 1);
        return d;
    }();
    for (auto _ : state) benchmark::DoNotOptimize(recheck_package_data(*db, 1));
}
BENCHMARK(BM_RecheckNothingRevised)->Unit(benchmark::kMicrosecond);

// The memory row's 27 waiting counts with 100,000 remembered rows (all of them backtests that
// are remembered, so each NOT EXISTS runs on the kind-and-reference index).
void BM_MemoryRow(benchmark::State& state) {
    static auto db = [] {
        auto d = open_db("memory");
        auto g = d->lock();
        auto& sql = g.db();
        (void)sql.exec("BEGIN");
        for (int i = 1; i <= 100'000; ++i) {
            (void)sql.run("INSERT INTO backtests (id, created_at, name, symbol, tf, config, summary, result) VALUES "
                          "(?1, 0, 'b', 'EURUSD', 'H1', '{}', '', '{}')",
                          std::int64_t{i});
            (void)sql.run("INSERT INTO memory (kind, ref_id, day, created_at, text, model, embedding) VALUES "
                          "('backtest', ?1, '2024-01-01', 0, 't', 'm', x'00')",
                          std::int64_t{i});
        }
        (void)sql.exec("COMMIT");
        return d;
    }();
    DataHealthInputs in;
    in.now_ms = 1'710'936'000'000;
    in.memory_model_loaded = true;
    for (auto _ : state) {
        auto row = memory_health_row(*db, in);
        if (row.open == "health") state.SkipWithError(row.summary.c_str());
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_MemoryRow)->Unit(benchmark::kMillisecond);

// The whole report on ten series of 100,000 one-minute bars (the series audit dominates).
void BM_DataQualityReport(benchmark::State& state) {
    static auto db = [] {
        auto d = open_db("quality");
        const auto bars = minutes(100'000);
        for (int s = 0; s < 10; ++s)
            (void)store_bars(*d, fmt::format("SYM{:02}", s), "M1", 5, kSourceMetaTrader, bars, 1);
        return d;
    }();
    DataHealthInputs in;
    in.now_ms = 1'710'936'000'000;
    for (auto _ : state) {
        auto report = health::data_quality_report(*db, in, in.now_ms);
        benchmark::DoNotOptimize(health::data_quality_report_json(report));
    }
}
BENCHMARK(BM_DataQualityReport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
