#pragma once
// How far a finished backtest can be trusted: a luck test of the mean trade, a block bootstrap of
// the trade sequence, the expectancy without the best trades, five equal calendar periods,
// parameter nudges and a doubled spread (each a re-run on the same compiled signals), the
// out-of-sample efficiency, what to expect live, a 0-100 confidence score with its grade and a
// short narrative. Everything is a pure function of the result, the data and the compiled
// signals, so a stored report can be reproduced exactly.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest_model/result.hpp"

namespace corvane::backtest {

// t statistic (two decimals) and the one-sided chance, in percent with one decimal, that rules
// without an edge show a mean R at least this good.
backtest_model::Significance trade_significance(std::span<const double> r);

// The block bootstrap: 1000 rebuilt histories of the R values (blocks of round(sqrt(n)) trades,
// drawn with xorshift64* seeded from n) played as compounding equity at `risk_pct` per trade,
// with `without_best` filled too; besides, the median longest losing streak and the three return
// percentiles before rounding.
struct Bootstrap {
    backtest_model::MonteCarlo monte_carlo;
    std::uint32_t streak_median = 0;
    double net_p5 = 0, net_p50 = 0, net_p95 = 0;
};
Bootstrap block_bootstrap(std::span<const double> r, double risk_pct);

// The five equal calendar periods of [first, last] with the trades entered in each; none when the
// span does not read or is not positive.
std::vector<backtest_model::Window> equal_periods(std::span<const backtest_model::Trade> trades,
                                                  std::string_view first, std::string_view last);

struct RerunOutcome {
    double expectancy_r = 0;
    std::uint32_t trades = 0;
};

// One more simulation (keep-open off) of a changed configuration on the same data and compiled
// signals; the directions are combined again from the changed configuration.
RerunOutcome rerun_expectancy(const BacktestData& data, const CompiledSignals& compiled,
                              const backtest_model::StrategyConfig& config);

// What the re-runs of a report found: the nudged settings and the run with the spread doubled.
struct RerunFindings {
    std::vector<backtest_model::Sensitivity> sensitivity;
    double double_cost_expectancy_r = 0;  // unrounded
};

// The nudges and the doubled-spread run for a result.
RerunFindings robustness_reruns(const backtest_model::BacktestResult& result, const BacktestData& data,
                                const CompiledSignals& compiled);

// The report from a result and what its re-runs found (no simulation here).
backtest_model::Robustness robustness_from(const backtest_model::BacktestResult& result,
                                           const RerunFindings& reruns);

// The whole report; never fails. `data` and `compiled` are those that produced `result`.
backtest_model::Robustness backtest_robustness_report(const backtest_model::BacktestResult& result,
                                                      const BacktestData& data, const CompiledSignals& compiled);

}  // namespace corvane::backtest
