// Backtest result model: writing and reading a stored result of 1,000 / 10,000 / 50,000 trades
// with 1,200 equity points (about 10 MB at 50,000), 1,000 behaviour fingerprints, one strategy
// configuration read and written, and upgrade step 48 with its rule-version backfill of 500 rules
// each linked to a 1,000-trade result.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/records/baselines.hpp"
#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::backtest_model;

namespace {

BacktestResult make_result(int trades) {
    BacktestResult r;
    r.config.symbol = "EURUSD";
    r.config.signals.push_back(SignalRule{"ema_cross", {{"fast", 12}, {"slow", 26}}, 1.0, "", false});
    r.split_time = "2024.06.01 00:00";
    r.verdict = "A small edge: the average trade makes 0.12 R after costs.";
    for (int i = 0; i < 1200; ++i)
        r.equity.emplace_back(fmt::format("2024.{:02}.{:02} {:02}:00", 1 + i % 12, 1 + i % 28, i % 24),
                              1000.0 + i * 0.37, -(i % 17) * 0.11);
    for (int i = 0; i < trades; ++i) {
        Trade t;
        t.side = i % 2 ? "long" : "short";
        t.entry_time = fmt::format("2024.{:02}.{:02} {:02}:00", 1 + i % 12, 1 + i % 28, i % 24);
        t.exit_time = t.entry_time;
        t.entry = 1.08521 + i * 1e-5;
        t.exit = t.entry + 0.00123;
        t.stop = t.entry - 0.0021;
        t.target = t.entry + 0.00315;
        t.r = 0.5857142857142857 - (i % 3) * 0.71;
        t.pnl_pct = t.r * 1.0;
        t.bars = static_cast<std::uint32_t>(i % 40);
        t.reason = i % 3 ? "target" : "stop";
        t.mfe_r = 1.234;
        t.mae_r = 0.456;
        r.trades.push_back(std::move(t));
    }
    r.monthly = monthly_returns(r.trades);
    return r;
}

void BM_ResultWrite(benchmark::State& state) {
    const BacktestResult r = make_result(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = backtest_result_to_json(r);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResultWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ResultRead(benchmark::State& state) {
    const std::string text = backtest_result_to_json(make_result(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto r = backtest_result_from_json(text);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ResultRead)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Fingerprints1000(benchmark::State& state) {
    std::vector<Json> configs;
    for (int i = 0; i < 1000; ++i) {
        StrategyConfig c = make_result(0).config;
        c.exits.sl_atr = 1.0 + i * 0.01;
        configs.push_back(strategy_config_to_value(c));
    }
    for (auto _ : state) {
        for (const auto& c : configs) benchmark::DoNotOptimize(behaviour_fingerprint(c));
    }
}
BENCHMARK(BM_Fingerprints1000)->Unit(benchmark::kMillisecond);

void BM_ConfigReadWrite(benchmark::State& state) {
    const std::string text = serialize_strategy_config(make_result(0).config);
    for (auto _ : state) {
        auto c = read_strategy_config(text);
        benchmark::DoNotOptimize(serialize_strategy_config(*c));
    }
}
BENCHMARK(BM_ConfigReadWrite)->Unit(benchmark::kMicrosecond);

void BM_Backfill500Rules(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("backtest_model_bench_{}", ::getpid());
    const std::string result = backtest_result_to_json(make_result(1000));
    const std::string config = serialize_strategy_config(make_result(0).config);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto db = records::open_history_connection(dir / "history.db");
        if (!db || !records::migrate_history_db(*db, 0, records::UpgradeHooks{}, 47)) {
            state.SkipWithError("setup");
            break;
        }
        (void)db->exec("BEGIN");
        for (int i = 0; i < 500; ++i) {
            (void)db->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) VALUES "
                          "(1, 'run', 'EURUSD', 'H1', '{}', '{}', ?1)",
                          result);
            (void)db->run("INSERT INTO rules (created_at, name, config, symbols, backtest_id) VALUES (1, ?1, ?2, "
                          "'[\"EURUSD\"]', ?3)",
                          fmt::format("rule {}", i), config, std::int64_t{i + 1});
        }
        (void)db->exec("COMMIT");
        records::UpgradeHooks hooks;
        hooks.backfill_rule_versions = records::backfill_rule_versions;
        hooks.now_ms = [] { return std::int64_t{1700000000000}; };
        state.ResumeTiming();
        auto r = records::migrate_history_db(*db, 47, hooks, 48);  // the step-48 batch and its backfill
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Backfill500Rules)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
