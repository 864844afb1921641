#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

static void BM_JsonCompact(benchmark::State& state) {
    auto v = corvane::parse_json(R"({"symbol":"EURUSD","lots":0.1,"sl":1.0825,"tp":null,"tags":["a","b"]})");
    for (auto _ : state) benchmark::DoNotOptimize(corvane::to_json(*v));
}
BENCHMARK(BM_JsonCompact);
BENCHMARK_MAIN();
