// The backtest engine on seeded synthetic history (the generator of `corvane-dev market gen-bars`):
// the simulation loop alone on 1M H1 bars (one supertrend signal, default exits and costs, swaps
// set); compile + simulate + statistics on 100k bars for that strategy and for the presets "panel"
// and "desk"; the full run with the robustness report on 100k bars; the price fingerprint of 100k
// bars. `--m1-history 3700000` instead loads 3.7M M1 bars from a history.db and runs them fully,
// reporting times, load rate and peak memory. Before anything is timed, the simple strategy and "panel" are run once
// against the reference loop (tools/ref_sim) on the same bars; when trades or equity differ the
// program stops with status 1. With --gate-only (CI) only the gate runs, on 100k bars.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include <unistd.h>

#include "agents/backtest/data.hpp"
#include "agents/backtest/presets.hpp"
#include "agents/backtest/run.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest/statistics.hpp"
#include "agents/market/resample.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "tools/fixtures/bar_fixture.hpp"
#include "tools/ref_sim/ref_sim.hpp"

using namespace corvane;
using namespace corvane::backtest;

namespace {

fixtures::GenBarsOptions series(std::string timeframe, std::size_t n) {
    fixtures::GenBarsOptions o;
    o.timeframe = std::move(timeframe);
    o.bars = n;
    o.seed = 7;
    o.start = 1104710400;  // Monday 2005.01.03
    o.gaps = true;
    return o;
}

// Seeded H1 bars (weekends skipped, 5 digits, a few gaps) with D1 and H4 built from them.
BacktestData hourly(std::size_t n) {
    BacktestData d;
    d.test = make_bar_series(fixtures::gen_bars(series("H1", n)));
    d.digits = 5;
    d.extra["D1"] = make_bar_series(market::resample_bars(d.test.bars, 86400));
    d.extra["H4"] = make_bar_series(market::resample_bars(d.test.bars, 14400));
    return d;
}

backtest_model::StrategyConfig supertrend() {
    backtest_model::StrategyConfig c;
    c.symbol = "EURUSD";
    backtest_model::SignalRule s;
    s.id = "supertrend";
    c.signals.push_back(s);
    c.costs.swap_long_points = -4;
    c.costs.swap_short_points = 1.5;
    return c;
}

backtest_model::StrategyConfig preset(std::string_view id) {
    for (auto& p : builtin_strategy_presets())
        if (p.id == id) return p.config;
    return {};
}

const BacktestData& data(std::size_t n) {
    static std::map<std::size_t, BacktestData> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, hourly(n)).first;
    return it->second;
}

// The engine against the reference loop: trades, equity and the realised equity.
bool same_as_reference(const BacktestData& d, const backtest_model::StrategyConfig& c) {
    auto compiled = compile_strategy_signals(d, c);
    if (!compiled) return false;
    const auto dirs = combined_directions(*compiled, c);
    const auto got = simulate_bars(d, c, *compiled, dirs, false);
    const auto want = ref_sim::simulate(d, c, *compiled, false);
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    if (got.trades.size() != want.trades.size() || got.equity.size() != want.equity.size()) return false;
    for (std::size_t k = 0; k < got.trades.size(); ++k) {
        const auto &g = got.trades[k], &w = want.trades[k];
        if (g.entry_time != w.entry_time || g.exit_time != w.exit_time || g.reason != w.reason || !near(g.r, w.r) ||
            !near(g.exit, w.exit))
            return false;
    }
    for (std::size_t k = 0; k < got.equity.size(); ++k)
        if (got.equity[k].t != want.equity[k].first || !near(got.equity[k].equity, want.equity[k].second))
            return false;
    return near(got.realised_equity, want.equity_now) && !got.trades.empty();
}

void BM_SimulationLoop(benchmark::State& state) {
    const auto& d = data(static_cast<std::size_t>(state.range(0)));
    const auto c = supertrend();
    const auto compiled = compile_strategy_signals(d, c);
    const auto dirs = combined_directions(*compiled, c);
    for (auto _ : state) benchmark::DoNotOptimize(simulate_bars(d, c, *compiled, dirs, false).trades.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SimulationLoop)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void run_full(benchmark::State& state, const backtest_model::StrategyConfig& c) {
    const auto& d = data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto compiled = compile_strategy_signals(d, c);
        const auto dirs = combined_directions(*compiled, c);
        auto r = build_backtest_result(d, c, simulate_bars(d, c, *compiled, dirs, false));
        benchmark::DoNotOptimize(r.stats.trades);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_CompileSimulateStats_Supertrend(benchmark::State& state) { run_full(state, supertrend()); }
void BM_CompileSimulateStats_Panel(benchmark::State& state) { run_full(state, preset("panel")); }
void BM_CompileSimulateStats_Desk(benchmark::State& state) { run_full(state, preset("desk")); }
BENCHMARK(BM_CompileSimulateStats_Supertrend)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSimulateStats_Panel)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSimulateStats_Desk)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole run as the backtest job makes it: compile, real and cost-free runs, price fingerprint,
// texts and the robustness report (15 nudges and the doubled spread).
void BM_FullRunWithRobustness(benchmark::State& state) {
    const auto& d = data(static_cast<std::size_t>(state.range(0)));
    const auto c = supertrend();
    for (auto _ : state) benchmark::DoNotOptimize(run_backtest(d, c, true)->robustness->confidence);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullRunWithRobustness)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PriceFingerprint(benchmark::State& state) {
    const auto& d = data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(backtest_data_hash(d, "H1"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriceFingerprint)->Arg(100'000)->Unit(benchmark::kMillisecond);

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// --m1-history N: N M1 bars (3.7M is about ten years) stored through the bar store into a fresh
// history.db by a child process, then loaded and fully run (with the robustness report) here, in a
// process that has held nothing else, so its peak memory is the run's own. Prints one JSON line.
int m1_history(std::size_t n) {
    const auto dir = std::filesystem::temp_directory_path() / ("backtest_bench_m1_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "history.db";
    const pid_t child = ::fork();
    if (child == 0) {
        auto db = records::open_history_db(path);
        if (!db) ::_exit(2);
        records::SharedDb shared(std::move(*db));
        ::_exit(fixtures::write_gen_bars(shared, series("M1", n), 0) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "could not store the M1 history\n";
        return 1;
    }
    auto db = records::open_history_db(path);
    if (!db) {
        std::cerr << db.error().message << "\n";
        return 1;
    }
    records::SharedDb shared(std::move(*db));
    auto c = supertrend();
    c.timeframe = "M1";
    const auto t0 = std::chrono::steady_clock::now();
    auto loaded = load_backtest_data(shared, c);
    const auto t1 = std::chrono::steady_clock::now();
    if (!loaded) {
        std::cerr << loaded.error().message << "\n";
        return 1;
    }
    auto result = run_backtest(*loaded, c, true);
    const auto t2 = std::chrono::steady_clock::now();
    const double load_s = std::chrono::duration<double>(t1 - t0).count();
    const double run_s = std::chrono::duration<double>(t2 - t1).count();
    std::cout << "{\"bars\":" << loaded->test.size() << ",\"load_s\":" << load_s
              << ",\"load_bars_per_s\":" << static_cast<double>(loaded->test.size()) / load_s << ",\"run_s\":" << run_s
              << ",\"total_s\":" << load_s + run_s << ",\"trades\":" << (result ? result->stats.trades : 0)
              << ",\"peak_mb\":" << peak_mb() << "}\n";
    std::filesystem::remove_all(dir);
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool gate_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gate-only") == 0) gate_only = true;
        if (std::strcmp(argv[i], "--m1-history") == 0 && i + 1 < argc)
            return m1_history(static_cast<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10)));
    }
    const std::size_t gate_bars = 100'000;
    for (const auto& [name, config] : {std::pair{"supertrend", supertrend()}, std::pair{"panel", preset("panel")}}) {
        if (!same_as_reference(data(gate_bars), config)) {
            std::cerr << "the engine differs from the reference loop on \"" << name << "\"\n";
            return 1;
        }
    }
    if (!gate_only && !same_as_reference(data(1'000'000), supertrend())) {
        std::cerr << "the engine differs from the reference loop on 1M bars\n";
        return 1;
    }
    if (gate_only) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
