// Comparison reports over a synthetic journal of 100,000 trades (two confirmed setups on every
// third trade, accounts with and without a clock offset): the dataset and run by setup and
// session, the fingerprint alone, a drill into one cell, listing 100 saved reports, and the export
// pieces of a 40 by 40 table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/compare/compute.hpp"
#include "agents/compare/export.hpp"
#include "agents/compare/store.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::compare;

namespace {

constexpr std::int64_t kStart = 1'600'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
const char* kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "AUDUSD", "US30", "DAX40", "BTCUSD"};

struct Journal {
    fs::path dir;
    std::unique_ptr<records::SharedDb> db;
    trade_filter::TradeFilterContext context;
};

Journal& journal_100k() {
    static Journal j = [] {
        Journal j;
        j.dir = fs::temp_directory_path() / fmt::format("compare_bench_{}", ::getpid());
        fs::remove_all(j.dir);
        fs::create_directories(j.dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(j.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        j.db = std::make_unique<records::SharedDb>(std::move(*db));
        auto g = j.db->lock();
        (void)g->exec("BEGIN");
        for (int a = 2; a <= 5; ++a)
            (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, "
                         "offset_s) VALUES (?1, 'MT5', 'Srv', ?2, 'USD', 'bridge', ?1, ?3)",
                         a, std::to_string(1000 + a), a == 5 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(7200));
        for (int t = 1; t <= 12; ++t)
            (void)g->run("INSERT INTO journal_tags (id, kind, name) VALUES (?1, 'setup', ?2)", 1000 + t,
                         fmt::format("Setup {}", t));
        for (int i = 1; i <= 100'000; ++i) {
            const std::int64_t open_ms = kStart + static_cast<std::int64_t>(i) * kHour;
            const bool buy = i % 3 != 0;
            (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price,"
                         " close_price, sl, profit, swap, commission, open_ms, close_ms, source, seen_ms) VALUES"
                         " (?1, ?2, 'mt5_close', ?1, ?3, ?4, 1, 1.1, 1.101, ?5, ?6, -0.5, -1.0, ?7, ?8, 'manual', 1)",
                         i, 2 + i % 4, kSymbols[i % 8], buy ? "BUY" : "SELL", i % 2 ? (buy ? 1.099 : 1.101) : 0.0,
                         (i % 7) * 10.0 - 25.0, open_ms, open_ms + (i % 48 + 1) * 600'000);
            if (i % 3 == 0) {
                (void)g->run("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (?1, ?2, "
                             "'confirmed', 'user'), (?1, ?3, 'confirmed', 'user')",
                             i, 1001 + i % 12, 1001 + (i + 5) % 12);
            }
        }
        (void)g->exec("COMMIT");
        j.context.account_offsets = std::map<std::int64_t, std::int64_t>{{2, 7200}, {3, 7200}, {4, 7200}};
        j.context.now_ms = kStart + 200'000 * kHour;
        return j;
    }();
    return j;
}

ReportDef setup_by_session() {
    ReportDef d;
    d.row = Dim{DimKind::Setup, 0};
    d.col = Dim{DimKind::Session, 0};
    return d;
}

void BM_RunSetupBySession100k(benchmark::State& state) {
    auto& j = journal_100k();
    for (auto _ : state) {
        auto r = run_compare_report(*j.db, setup_by_session(), j.context);
        if (!r || r->matched != 100'000) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RunSetupBySession100k)->Unit(benchmark::kMillisecond);

void BM_Fingerprint100k(benchmark::State& state) {
    auto& j = journal_100k();
    auto ds = compare_dataset(*j.db, setup_by_session(), j.context);
    if (!ds) {
        state.SkipWithError("dataset failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(dataset_fingerprint(setup_by_session(), *ds));
}
BENCHMARK(BM_Fingerprint100k)->Unit(benchmark::kMillisecond);

void BM_CellTrades100k(benchmark::State& state) {
    auto& j = journal_100k();
    for (auto _ : state) {
        auto c = cell_trades(*j.db, setup_by_session(), j.context, std::string("tag:1001"), std::string("s:London"));
        if (!c) state.SkipWithError("drill failed");
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CellTrades100k)->Unit(benchmark::kMillisecond);

void BM_ListHundredSavedReports(benchmark::State& state) {
    auto& j = journal_100k();
    static bool filled = [&] {
        ReportDef d = setup_by_session();
        d.filter.symbols = {"EURUSD", "GBPUSD"};
        for (int i = 0; i < 100; ++i) (void)save_compare_report(*j.db, std::nullopt, fmt::format("Report {}", i), d, 1);
        return true;
    }();
    (void)filled;
    for (auto _ : state) {
        auto list = saved_reports(*j.db);
        if (list.size() != 100) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListHundredSavedReports)->Unit(benchmark::kMillisecond);

void BM_ExportPieces40x40(benchmark::State& state) {
    CompareResult r;
    r.def.col = Dim{DimKind::Symbol, 0};
    for (int i = 0; i < 40; ++i) {
        r.rows.push_back(DimGroup{fmt::format("tag:{}", i), fmt::format("Setup {}", i), false, i % 7 == 0});
        r.cols.push_back(DimGroup{fmt::format("sym:S{}", i), fmt::format("S{}", i), false, false});
    }
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k < 40; ++k) {
            CompareCell c;
            c.row = r.rows[i].key;
            c.col = r.cols[k].key;
            c.trades = static_cast<std::uint32_t>((i + k) % 9);
            c.empty = c.trades == 0;
            c.outcome.trades = c.trades;
            c.outcome.wins = c.trades / 2;
            c.outcome.net = (i - k) * 3.25;
            if (c.trades) c.outcome.win_rate_pct = 50.0;
            c.outcome.avg_r = 0.4;
            c.r_coverage_pct = 75.0;
            c.small = true;
            r.cells.push_back(std::move(c));
        }
    for (auto _ : state) {
        std::string csv = compare_csv_header(true);
        std::string html;
        for (const auto& c : r.cells) {
            compare_csv_row(csv, r, true, c, "cell");
            html += compare_cell_html(c, CompareMetric::AvgR, "USD");
        }
        benchmark::DoNotOptimize(csv);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_ExportPieces40x40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(fs::temp_directory_path() / fmt::format("compare_bench_{}", ::getpid()));
    return 0;
}
