#pragma once
// A strategy's rules turned into per-bar arrays once per run: each signal's vote and each filter's
// line on the test bars (higher timeframes aligned so that a bar sees only what had closed by its
// own close), and the ATR the stops use; and the per-bar decisions read from them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

struct CompiledSignal {
    std::vector<double> values;  // one per test bar
    double weight = 0;           // never negative; NaN counted as 0
};

struct CompiledFilter {
    std::vector<double> values;  // the chosen line, one per test bar
    std::string op;
    double value = 0;
    double value2 = 0;
};

struct CompiledSignals {
    std::vector<CompiledSignal> signals;
    std::vector<CompiledFilter> filters;
    std::vector<double> atr;
};

// The bars a rule computes on and, for a higher timeframe, the last of its bars closed by each test
// bar's close (-1: none yet).
struct TimeframeView {
    const BarSeries* series = nullptr;
    std::optional<std::vector<std::int64_t>> index_map;
};

Result<TimeframeView> resolve_rule_timeframe(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                             std::string_view rule_timeframe);
std::vector<double> align_to_test_bars(std::vector<double> values, const TimeframeView& view, std::size_t test_bars);

Result<CompiledSignals> compile_strategy_signals(const BacktestData& data,
                                                 const backtest_model::StrategyConfig& config);

// The desk score of every test bar over D1, H4 and H1 (those at least as long as the test
// timeframe), divided by 100; NaN where a timeframe has no closed bar or no score.
Result<std::vector<double>> desk_score_series(const BacktestData& data, const backtest_model::StrategyConfig& config);

// Wilder's ATR per bar: NaN until `period` true ranges, restarting after a non-finite one.
std::vector<double> atr_series(const BarSeries& bars, std::uint32_t period);

// +1, -1 or 0 at bar i.
std::int8_t combined_signal(const CompiledSignals& compiled, const backtest_model::StrategyConfig& config,
                            std::size_t i);
// The combined direction of every bar, computed once before a simulation.
std::vector<std::int8_t> combined_directions(const CompiledSignals& compiled,
                                             const backtest_model::StrategyConfig& config);
bool filters_pass(std::span<const CompiledFilter> filters, std::size_t i);
bool fundamentals_pass(const BacktestData& data, std::span<const backtest_model::Fundamental> fundamentals,
                       std::span<const std::int64_t> times, std::size_t i, std::int8_t direction);

}  // namespace corvane::backtest
