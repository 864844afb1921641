// Spread samples on a WAL history.db: 30 samples (one watch tick over 30 symbols) as 30 single
// upserts and as one batch, and the profile of a symbol over its 168 hourly rows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr std::int64_t kMonday = 1'704'067'200'000;

std::vector<exec_quality::SpreadSample> tick(std::int64_t at) {
    std::vector<exec_quality::SpreadSample> out;
    for (int i = 0; i < 30; ++i) out.push_back({fmt::format("SYM{:02}", i), at, 1.0 + i * 0.1});
    return out;
}

void BM_ThirtySingleUpserts(benchmark::State& state) {
    auto h = bench::make_history("spread_bench", "single");
    std::int64_t at = kMonday;
    for (auto _ : state) {
        for (const auto& s : tick(at)) exec_quality::record_spread_sample(*h->db, s.symbol, s.at_ms, s.spread);
        at += 1000;
    }
}
BENCHMARK(BM_ThirtySingleUpserts)->Unit(benchmark::kMillisecond);

void BM_ThirtyAsOneBatch(benchmark::State& state) {
    auto h = bench::make_history("spread_bench", "batch");
    std::int64_t at = kMonday;
    for (auto _ : state) {
        const auto samples = tick(at);
        exec_quality::record_spread_samples(*h->db, samples);
        at += 1000;
    }
}
BENCHMARK(BM_ThirtyAsOneBatch)->Unit(benchmark::kMillisecond);

void BM_ProfileOf168Hours(benchmark::State& state) {
    auto h = bench::make_history("spread_bench", "profile");
    std::vector<exec_quality::SpreadSample> week;
    for (int how = 0; how < 168; ++how) week.push_back({"EURUSD", kMonday + how * 3'600'000LL, 1.0 + how % 7});
    exec_quality::record_spread_samples(*h->db, week);
    for (auto _ : state) benchmark::DoNotOptimize(exec_quality::spread_profile_impl(*h->db, "EURUSD", kMonday));
}
BENCHMARK(BM_ProfileOf168Hours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
