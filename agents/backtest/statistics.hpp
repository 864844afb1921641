#pragma once
// The numbers of a finished simulation: the summary statistics, the four trade subsets, the sample
// split, monthly returns, the stored equity curve with its drawdown, the daily-return moments, the
// bar counts and buy-and-hold. Every formula and rounding is fixed here, because results are
// compared across runs.
#include <span>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest_model/result.hpp"

namespace corvane::backtest {

backtest_model::Stats trade_stats(std::span<const backtest_model::Trade> trades);
backtest_model::SideStats side_stats(std::span<const backtest_model::Trade> trades);

// The returns of each calendar day with an equity point, the first against the start equity; a
// day whose previous close is 0 or below returns 0 (after a wipe-out every later day is flat).
std::vector<double> daily_returns(std::span<const EquityPoint> equity, double start_equity);
backtest_model::DailyMoments daily_moments(std::span<const double> returns);

// The result of a run without keep-open: statistics, subsets, split, monthly returns, curve,
// moments, bar counts and buy-and-hold; texts, costs, provenance and robustness are left to the
// callers that add them. `sim_version` is set.
backtest_model::BacktestResult build_backtest_result(const BacktestData& data,
                                                     const backtest_model::StrategyConfig& config,
                                                     SimulationRun run);

}  // namespace corvane::backtest
