#pragma once
// Everything one backtest produced, as a saved backtest keeps it in `backtests.result`: the
// configuration, statistics, equity curve, monthly returns, trades, notes, verdict and the
// optional trust records. Results stored before the later keys existed still read (defaults in
// the record below); the writer always writes all 25 keys in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agents/backtest_model/robustness.hpp"
#include "agents/backtest_model/statistics.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "agents/backtest_model/trust.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest_model {

// [time label, equity, drawdown in per cent (0 or negative)]
using EquityPoint = std::tuple<std::string, double, double>;

// The version of the simulation rules every result built now carries (0: stored before it existed).
inline constexpr std::uint32_t kSimVersion = 2;

struct BacktestResult {
    StrategyConfig config;
    Stats stats;
    SideStats longs;
    SideStats shorts;
    SideStats in_sample;
    SideStats out_of_sample;
    std::string split_time;
    std::uint32_t straddle_trades = 0;
    std::vector<EquityPoint> equity;
    std::vector<MonthlyReturn> monthly;
    std::vector<Trade> trades;
    std::uint64_t bars_tested = 0;
    std::string first;
    std::string last;
    double buy_hold_pct = 0;
    std::vector<std::string> warnings;
    std::string verdict;
    std::optional<Robustness> robustness;
    std::optional<CostSummary> costs;
    std::optional<Provenance> provenance;
    std::vector<std::string> assumptions;
    DailyMoments daily;
    std::optional<Overfit> overfit;
    std::uint32_t sim_version = 0;
    std::optional<std::string> data_hash;
    bool operator==(const BacktestResult&) const = default;
};

// The stored text: strict (a repeated key refused; sentences end " at line L column C").
Result<BacktestResult> backtest_result_from_json(std::string_view text);
// A result that arrives already parsed (the save request of the web UI).
Result<BacktestResult> backtest_result_from_value(const Json& value);
// Compact, the 25 keys in declared order, nulls written, non-finite floats as null.
std::string backtest_result_to_json(const BacktestResult& result);
// The same record as a Json value (for answers).
Json backtest_result_to_value(const BacktestResult& result);

// The path of the first float that is not finite ("stats.sharpe", "trades[3].r",
// "equity[0][1]"), in written order; none when every float is finite. Such a float is written as
// null and refused on reading, so a result holding one must not be stored.
std::optional<std::string> first_non_finite_path(const BacktestResult& result);

// The `summary` column: {"oos":SideStats,"stats":Stats,"verdict":text}, keys in byte order at
// every depth, non-finite floats as null.
std::string backtest_summary_json(const BacktestResult& result);

// The split moment in broker-clock seconds: first + trunc((1 - p/100) x (last - first)), p the
// out-of-sample share clamped to 0..90.
std::int64_t split_moment(std::int64_t first_s, std::int64_t last_s, double oos_pct);
// Indexes of the bars an equity curve of n bars keeps: 0, every multiple of max(1, n / 800), and
// the last.
std::vector<std::size_t> equity_keep_indexes(std::size_t n);

}  // namespace corvane::backtest_model
