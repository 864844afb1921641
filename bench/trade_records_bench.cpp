// The small trade-record services: the outlook label record over 100,000 scores and the trial
// statistics of one market and timeframe over 50,000 logged trials (about 5,000 configurations) on
// a WAL history.db.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_records/backtest_trials.hpp"
#include "agents/trade_records/services.hpp"
#include "core/sqlite/sqlite.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

void BM_LabelTrackRecord(benchmark::State& state) {
    std::vector<double> scores, closes;
    for (int i = 0; i < 100'000; ++i) {
        scores.push_back(std::sin(i * 0.013) * 0.8);
        closes.push_back(100 + 10 * std::sin(i * 0.001) + (i % 7) * 0.01);
    }
    for (auto _ : state) {
        auto r = trade_records::label_track_record(scores, closes, "bullish", 24);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LabelTrackRecord)->Unit(benchmark::kMillisecond);

void BM_TrialStats(benchmark::State& state) {
    const auto dir = fs::temp_directory_path() / fmt::format("trade_records_bench_{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(dir / "history.db", o);
        if (!db) {
            state.SkipWithError(db.error().message.c_str());
            return;
        }
        records::SharedDb shared(std::move(*db));
        {
            auto g = shared.lock();
            auto tx = sql::Transaction::begin(g.db());
            for (int i = 0; i < 50'000; ++i) {
                trade_records::BacktestTrial t{i % 5 == 0 ? "GBPUSD" : "EURUSD", "H1", "sweep",
                                               fmt::format("{{\"fast\":{}}}", i % 5000),
                                               i % 9 == 0 ? std::nullopt : std::optional<double>(0.001 * i), 0.1, 40};
                (void)trade_records::record_backtest_trial(g.db(), t, i);
            }
            (void)tx->commit();
        }
        for (auto _ : state) {
            auto r = trade_records::trial_stats(shared, "EURUSD", "H1");
            benchmark::DoNotOptimize(r);
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_TrialStats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
