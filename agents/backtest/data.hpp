#pragma once
// The loaded data of one backtest: the cached bars of the test timeframe, the bars of every higher
// timeframe the strategy's rules read (stored, or combined from the test bars when the stored
// history is too short), the pair's positioning and rates rows, and the load warnings. Loaded once
// under the records connection and then only read by compilation, simulation and the reports.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/package/price_text.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/flows.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::backtest {

// The seconds of a bar time that does not read: sorts before every real time.
inline constexpr std::int64_t kNoTime = INT64_MIN;

// One price series with each bar's time read once into seconds (kNoTime when it does not read).
struct BarSeries {
    std::vector<market::Bar> bars;
    std::vector<std::int64_t> seconds;
    std::size_t size() const { return bars.size(); }
};
BarSeries make_bar_series(std::vector<market::Bar> bars);

// A positioning row, usable from `day` on (days since 1970-01-01): the pair's net positioning in
// percent of open interest (base minus quote) and its percentile over the last three years.
struct PositioningRow {
    std::int64_t day = 0;
    double net = 0;
    double pct = 0;
};

// Rates rows are the package's `RatesRow`: usable from day `t` on (days since 1970-01-01), `value`
// the 20-observation change of the pair's yield differential in basis points.

struct BacktestData {
    BarSeries test;                          // oldest first, up to the configuration's end
    std::vector<std::string> warnings;       // in the order they arose
    std::vector<PositioningRow> positioning;  // by day
    std::vector<RatesRow> rates;              // by day
    std::map<std::string, BarSeries, std::less<>> extra;  // by upper-case timeframe name
    std::int32_t digits = 5;
};

// The upper-cased non-empty timeframes of the signals, then of the filters, then H1, H4 and D1 when
// a signal is the desk score; repeats kept.
std::vector<std::string> strategy_timeframes(const backtest_model::StrategyConfig& config);

// Whether the configuration asks for a fundamental filter the backtest evaluates.
bool uses_backtest_fundamentals(const backtest_model::StrategyConfig& config);

// Reads what the configuration needs from the records database (each read takes the connection's
// lock for its own query): the bars, and the pair's positioning and rates series when a
// fundamental filter the backtest evaluates is asked for. Fails "unknown timeframe {}", with the bar shortfall sentence, or with a
// database error's message.
Result<BacktestData> load_backtest_data(records::SharedDb& db, const backtest_model::StrategyConfig& config);

// Reads the bars of one timeframe (upper case) up to an optional end time, oldest first.
using BarReader = std::function<Result<std::vector<market::Bar>>(std::string_view timeframe,
                                                                  std::optional<std::int64_t> end)>;
// Reads a symbol's dated positioning and rates series (either may be empty; never fails).
using FundamentalReader = std::function<market::FundamentalSeries(std::string_view symbol)>;
// The loader's steps over any bar source (the records database, or bars at hand in tests). Without a
// fundamentals reader the positioning and rates series stay empty.
Result<BacktestData> load_backtest_data_with(const BarReader& read, std::int32_t digits,
                                             const backtest_model::StrategyConfig& config,
                                             const FundamentalReader& fundamentals = {});

// The end of the data: `to` read as a time, a date alone meaning the whole day; none when empty or
// unreadable.
std::optional<std::int64_t> config_end_seconds(std::string_view to);

}  // namespace corvane::backtest
