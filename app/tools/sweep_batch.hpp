#pragma once
// Two tools jobs beside the single backtest: the parameter sweep (one configuration run once per
// value of one setting, one row of summary metrics per value) and the symbol batch (one
// configuration run on several symbols in turn, one row with the result or the reason per symbol).
// Both hold the tools' one job slot, report "tools-progress", run their simulations on the tools
// pool and log every configuration they try in the trial ledger.
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest_model/result.hpp"
#include "app/tools/backtest_tools.hpp"
#include "core/result/result.hpp"

namespace corvane::app {

inline constexpr std::size_t kMostSweepValues = 40;
inline constexpr std::string_view kTrialCountUnknown =
    "Trial count unknown: the app couldn't record this run among the configurations tried, so later overfitting "
    "checks on this symbol may undercount.";

struct SweepRow {
    double value = 0;
    backtest_model::SideStats all;
    backtest_model::SideStats out_of_sample;
    double net_pct = 0;
    double max_dd_pct = 0;
};
// [{"value","all","out_of_sample","net_pct","max_dd_pct"}, ...]
std::string sweep_rows_json(std::span<const SweepRow> rows);

// The simulations of a sweep, one per value in order, on the loaded data (no robustness report). A
// setting target compiles the signals once; a signal target runs the full backtest per value. The
// stop token is checked between values.
Result<std::vector<SweepRow>> sweep_job(const backtest::BacktestData& data, const backtest_model::StrategyConfig& base,
                                        std::string_view target, std::span<const double> values, std::stop_token stop);

// backtest_sweep: the JSON array of rows, or the sentence.
Result<std::string> backtest_sweep(const ToolsContext& c, backtest_model::StrategyConfig config, std::string target,
                                   std::vector<double> values);

struct BatchRow {
    std::string symbol;
    std::optional<backtest_model::BacktestResult> result;
    std::optional<std::string> error;
};
// [{"symbol","result","error"}, ...], the absent one of result and error null.
std::string batch_rows_json(std::span<const BatchRow> rows);

// backtest_batch: one row per entry of `symbols`, in order; the stop token of the pool is checked
// between symbols.
Result<std::vector<BatchRow>> backtest_batch(const ToolsContext& c, const backtest_model::StrategyConfig& config,
                                             const std::vector<std::string>& symbols, bool auto_fetch);

}  // namespace corvane::app
