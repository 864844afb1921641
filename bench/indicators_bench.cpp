// The indicator engine: each of the 82 compute functions at its defaults over 1k, 10k and 100k
// bars, reported in nanoseconds per bar, and the whole catalogue over 5,000 bars on one thread.
#include <benchmark/benchmark.h>

#include "agents/indicators/reading.hpp"
#include "agents/indicators/test_bars.hpp"

using namespace corvane;

namespace {

void BM_Indicator(benchmark::State& state, std::string id) {
    const auto bars = indicators::testing::make_bars(static_cast<std::size_t>(state.range(0)));
    const indicators::IndicatorDef* def = indicators::find_indicator(id);
    const indicators::IndicatorInput in = indicators::make_input(bars, *def);
    for (auto _ : state) benchmark::DoNotOptimize(def->compute(in));
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AllIndicators5000(benchmark::State& state) {
    const auto bars = indicators::testing::make_bars(5000);
    for (auto _ : state) benchmark::DoNotOptimize(indicators::evaluate_indicators(bars, "H1", {}));
}
BENCHMARK(BM_AllIndicators5000)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const indicators::IndicatorDef* d : indicators::indicator_list()) {
        // The windowed histograms and rescaled ranges are measured at the two smaller sizes.
        const bool heavy = d->id == "volume_profile" || d->id == "hurst";
        auto* b = benchmark::RegisterBenchmark(("BM_Indicator/" + std::string(d->id)).c_str(), BM_Indicator,
                                               std::string(d->id));
        b->Arg(1000)->Arg(10000);
        if (!heavy) b->Arg(100000);
        b->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
