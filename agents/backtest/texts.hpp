#pragma once
// How a finished result tells the trader to read its numbers: where the tested prices came from
// (gaps, Sunday bars, stress periods), the warnings that weaken it and the one-sentence verdict.
#include <string>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest_model/result.hpp"

namespace corvane::backtest {

// A number with n decimals, halves away from zero; `sign` writes "+" before non-negative values.
std::string fixed_text(double v, int decimals, bool sign = false);

backtest_model::Provenance result_provenance(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                             std::size_t first_bar, double years);
// The load warnings, then the result's own, in their fixed order.
std::vector<std::string> result_warnings(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                         const backtest_model::BacktestResult& result, double span_years);
std::string result_verdict(const backtest_model::BacktestResult& result);

// The finished result of a simulation without keep-open: the statistics, then provenance,
// warnings and verdict.
backtest_model::BacktestResult backtest_result_texts(const BacktestData& data,
                                                     const backtest_model::StrategyConfig& config, SimulationRun run);

}  // namespace corvane::backtest
