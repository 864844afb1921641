#pragma once
// The one full backtest on loaded data: compile once, simulate with and without costs, fingerprint
// the prices, and add the cost summary, the run's warnings and its modelling assumptions.
#include <string>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest_model/result.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

// The price fingerprint of the data: SHA-256 of the price text a run package would hold for it
// (the test series under the configuration's timeframe name).
std::string backtest_data_hash(const BacktestData& data, std::string_view timeframe);

// The eight assumption sentences of a configuration tested on data with `digits` price digits.
std::vector<std::string> backtest_assumptions(const backtest_model::StrategyConfig& config, std::int32_t digits);

// Fails only with a compilation error. With `with_robustness` the robustness report of the real
// run (re-runs on the same compiled signals) is added.
Result<backtest_model::BacktestResult> run_backtest(const BacktestData& data,
                                                    const backtest_model::StrategyConfig& config,
                                                    bool with_robustness = false);

}  // namespace corvane::backtest
