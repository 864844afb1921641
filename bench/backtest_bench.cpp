// The backtest engine: the simulation loop alone on 1M H1 bars (one supertrend signal, default exits
// and costs, swaps set), and compile + simulate + statistics on 100k bars for that strategy and for
// the preset "panel". Before anything is timed, each case is run once against the reference loop
// (tools/ref_sim) on the same bars; when trades or equity differ the program stops with status 1.
// With --gate-only (CI) only the gate runs, on 100k bars.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>

#include "agents/backtest/presets.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest/statistics.hpp"
#include "tools/ref_sim/ref_sim.hpp"

using namespace corvane;
using namespace corvane::backtest;

namespace {

// A seeded H1 series, weekends skipped, 5 digits.
BacktestData hourly(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<market::Bar> bars;
    bars.reserve(n);
    std::int64_t t = 1104710400;  // Monday 2005.01.03
    double price = 1.3;
    while (bars.size() < n) {
        t += 3600;
        const std::int64_t wd = (t / 86400 + 3) % 7;
        if (wd >= 5) continue;
        const double open = price;
        const double close = std::max(0.5, open + (u(rng) - 0.5) * 0.003);
        const double high = std::max(open, close) + u(rng) * 0.001;
        const double low = std::min(open, close) - u(rng) * 0.001;
        auto q = [](double v) { return std::round(v * 1e5) / 1e5; };
        bars.push_back({market::format_mt_time(t), q(open), q(high), q(low), q(close), 100});
        price = q(close);
    }
    BacktestData d;
    d.test = make_bar_series(std::move(bars));
    d.digits = 5;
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

backtest_model::StrategyConfig panel() {
    for (auto& p : builtin_strategy_presets())
        if (p.id == "panel") return p.config;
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
void BM_CompileSimulateStats_Panel(benchmark::State& state) { run_full(state, panel()); }
BENCHMARK(BM_CompileSimulateStats_Supertrend)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSimulateStats_Panel)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bool gate_only = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gate-only") == 0) gate_only = true;
    const std::size_t gate_bars = 100'000;
    for (const auto& [name, config] : {std::pair{"supertrend", supertrend()}, std::pair{"panel", panel()}}) {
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
