#pragma once
// The multiple-testing check of a backtest: its Sharpe ratio deflated for the number of
// configurations already tried on the same market and timeframe (the trial ledger), with the
// verdict and the notes the backtest job adds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/result.hpp"

namespace corvane::app {

struct TrialTally {
    std::int64_t configurations = 0;  // distinct configurations now recorded, this run's included
    std::vector<double> sharpes;      // one annual Sharpe per configuration that has one
};

// The record for a known tally, or, without one, the "trial count unknown" record carrying `error`.
backtest_model::Overfit overfit_check(const backtest_model::BacktestResult& result,
                                      const std::optional<TrialTally>& tally, std::string_view error);

// Notes 1 to 3 of the check, in order, from the stored record.
std::vector<std::string> overfit_notes(const backtest_model::BacktestResult& result, std::string_view symbol,
                                       std::string_view timeframe);

}  // namespace corvane::app
