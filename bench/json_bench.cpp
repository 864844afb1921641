#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace {

const char* kOrder = R"({"symbol":"EURUSD","lots":0.1,"sl":1.0825,"tp":null,"tags":["a","b"]})";

std::string big_document() {
    std::string s = "[";
    for (int i = 0; i < 1000; ++i) {
        if (i) s += ",";
        s += R"({"id":)" + std::to_string(i) + R"(,"symbol":"EURUSD","bid":1.08512,"ask":1.08527,"time":1700000000123,"note":"caf\u00e9 \"q\""})";
    }
    return s + "]";
}

}  // namespace

static void BM_JsonCompact(benchmark::State& state) {
    auto v = corvane::parse_json(kOrder);
    for (auto _ : state) benchmark::DoNotOptimize(corvane::to_json(*v));
}
BENCHMARK(BM_JsonCompact);

static void BM_JsonParseSmall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::parse_json(kOrder));
}
BENCHMARK(BM_JsonParseSmall);

static void BM_JsonParseStrictSmall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::parse_json_strict(kOrder));
}
BENCHMARK(BM_JsonParseStrictSmall);

static void BM_JsonParseLarge(benchmark::State& state) {
    auto text = big_document();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::parse_json(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseLarge);

static void BM_JsonWriteLarge(benchmark::State& state) {
    auto v = corvane::parse_json(big_document());
    for (auto _ : state) benchmark::DoNotOptimize(corvane::to_json(*v));
}
BENCHMARK(BM_JsonWriteLarge);

static void BM_JsonFloatText(benchmark::State& state) {
    double d = 1.0825;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::json_number_text(d));
        d += 0.00001;
    }
}
BENCHMARK(BM_JsonFloatText);

static void BM_JsonWriterTick(benchmark::State& state) {
    for (auto _ : state) {
        corvane::JsonWriter w;
        w.begin_object().field("type", "tick").field("symbol", "EURUSD").field("bid", 1.08512).field("ask", 1.08527)
            .field("time", 1700000000123LL).end_object();
        benchmark::DoNotOptimize(w.take());
    }
}
BENCHMARK(BM_JsonWriterTick);

BENCHMARK_MAIN();
