// The backtester's command side on seeded synthetic H1 history (the bar generator of corvane-dev
// market gen-bars): a walk-forward over 100k bars (one supertrend signal, axes of 5 and 4 values,
// 6 windows, 2 training segments, 20 % holdout); saving a 100k-bar run, timed only while the
// records connection is held (the package is packed before); and a rerun's package read: inflate and
// parse of the stored 100k bars; and the job's run of a default backtest (60k H1 bars, robustness on), the part
// of a `backtest_run` answer that the tools pool computes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <unistd.h>

#include "agents/backtest/data.hpp"
#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/run.hpp"
#include "agents/backtest/walk_forward/runner.hpp"
#include "agents/market/resample.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "tools/fixtures/bar_fixture.hpp"

using namespace corvane;
using namespace corvane::backtest;

namespace {

BacktestData hourly(std::size_t n) {
    fixtures::GenBarsOptions o;
    o.bars = n;
    o.seed = 7;
    o.start = 1104710400;  // Monday 2005.01.03
    BacktestData d;
    d.test = make_bar_series(fixtures::gen_bars(o));
    d.digits = 5;
    return d;
}

backtest_model::StrategyConfig supertrend() {
    backtest_model::StrategyConfig c;
    c.symbol = "EURUSD";
    backtest_model::SignalRule s;
    s.id = "supertrend";
    c.signals = {s};
    return c;
}

const BacktestData& data100k() {
    static const BacktestData d = hourly(100'000);
    return d;
}

void BM_WalkForward(benchmark::State& state) {
    WfSpec spec = wf_spec_defaults();
    spec.config = supertrend();
    spec.axes = {{"exits.tp_r", {1, 1.5, 2, 2.5, 3}}, {"exits.sl_atr", {1, 1.5, 2, 2.5}}};
    spec.windows = 6;
    spec.train_segments = 2;
    spec.holdout_pct = 20;
    const auto& data = data100k();
    for (auto _ : state) {
        auto run = run_walk_forward(spec, data);
        if (!run) {
            state.SkipWithError(run.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(run->result.oos.trades);
    }
    state.counters["bars"] = static_cast<double>(data.test.size());
}
BENCHMARK(BM_WalkForward)->Unit(benchmark::kMillisecond);

struct TempDb {
    std::filesystem::path dir;
    std::unique_ptr<records::SharedDb> db;
    TempDb() {
        dir = std::filesystem::temp_directory_path() / ("corvane-bench-runs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto opened = records::open_history_db(dir / "history.db");
        if (opened) db = std::make_unique<records::SharedDb>(std::move(*opened));
    }
    ~TempDb() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Only the part under the connection: the budget query and the insert (the package is packed before).
void BM_SaveLockHeld(benchmark::State& state) {
    TempDb t;
    if (!t.db) {
        state.SkipWithError("no database");
        return;
    }
    const auto& data = data100k();
    const auto config = supertrend();
    auto result = run_backtest(data, config);
    const auto packed =
        pack_run_package(package_header("backtest", data, config, Json(), &*result, {}, 1, "bench"), data);
    std::int64_t owner = 0;
    for (auto _ : state) {
        auto g = t.db->lock();
        auto row = store_packed_package(g.db(), "backtest", ++owner % 8, packed, 1);
        if (!row) {
            state.SkipWithError(row.error().message.c_str());
            return;
        }
    }
    state.counters["compressed_bytes"] = static_cast<double>(packed.bytes.size());
}
BENCHMARK(BM_SaveLockHeld)->Unit(benchmark::kMillisecond);

void BM_RerunPackageRead(benchmark::State& state) {
    const auto& data = data100k();
    const auto config = supertrend();
    const auto packed = pack_run_package(package_header("backtest", data, config, Json(), nullptr, {}, 1, "bench"), data);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packed.bytes.data()),
                                              packed.bytes.size());
    for (auto _ : state) {
        auto load = read_package_payload(bytes);
        if (!load.package) {
            state.SkipWithError(load.refusal.c_str());
            return;
        }
        benchmark::DoNotOptimize(load.package->prices.bars.size());
    }
}
BENCHMARK(BM_RerunPackageRead)->Unit(benchmark::kMillisecond);

void BM_DefaultBacktest(benchmark::State& state) {
    static const BacktestData data = hourly(60'000);
    const auto config = supertrend();
    for (auto _ : state) {
        auto r = run_backtest(data, config, true);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r->stats.trades);
    }
}
BENCHMARK(BM_DefaultBacktest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
