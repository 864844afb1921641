#pragma once
// The walk-forward test: every combination of one or two varied settings is simulated once over the
// whole period; each test window takes the combination that scored best on the training span
// before it and tests only that one; the out-of-sample trades are stitched, compared with the
// choice made with hindsight, and a final holdout can be tested once and kept sealed. Pure
// computation over loaded data: no lock, no event. Storing the run and recording holdout reveals
// take the caller's connection.
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/package/package.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest/walk_forward/records.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

inline constexpr std::size_t kMaxWfCombinations = 40;

// The first refusal of the walk-forward settings, in the fixed order of the checks; nothing when it can run.
Status check_wf_spec(const WfSpec& spec);

// The cartesian product of the axes' values, the first axis varying slowest.
std::vector<std::vector<double>> wf_combinations(const std::vector<Axis>& axes);

// The objective's score of a list of R multiples; none for an empty list.
std::optional<double> objective_score(std::string_view objective, std::span<const double> rs);
std::string objective_label(std::string_view objective);
// "{target} = {value}" for each axis that has a value, joined with ", ".
std::string setting_text(const std::vector<Axis>& axes, const std::vector<double>& values);

struct WfChoice {
    std::size_t index = 0;
    double score = 0;
    std::uint32_t closed = 0;
    std::uint32_t excluded = 0;
    std::uint32_t eligible = 0;
};
// The best combination on [from, to) from its whole-period trades; earlier combinations win ties.
std::optional<WfChoice> choose_setting(const WfSpec& spec,
                                       const std::vector<std::vector<backtest_model::Trade>>& trades,
                                       std::int64_t from, std::int64_t to);

// The trades of one configuration entering from bar `first`, on the bars before `end`; trades
// closed "end of data" take `close_reason`.
std::vector<backtest_model::Trade> run_window_test(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                                   const CompiledSignals& signals, std::size_t first, std::size_t end,
                                                   std::string_view close_reason);

struct TradeEquity {
    double net_pct = 0;
    double max_dd_pct = 0;
    std::vector<EquityPair> points;
};
TradeEquity trade_equity_curve(std::span<const backtest_model::Trade> trades, double start_equity);

struct WalkForwardRun {
    WfResult result;
    std::optional<Holdout> holdout;
};
// Checks the settings, then runs. `stop` ends it early between simulations ("the walk-forward was
// stopped").
Result<WalkForwardRun> run_walk_forward(const WfSpec& spec, const BacktestData& data, std::stop_token stop = {});

// Inserts the run; the caller holds the connection. A result or holdout holding a value that isn't a
// finite number is refused and nothing is written.
Result<std::int64_t> insert_walk_forward(sql::Db& db, const WfResult& result, const std::optional<Holdout>& holdout,
                                         std::int64_t created_ms);

// One holdout_views row per symbol, all in one savepoint: every row or none.
Status record_holdout_views(sql::Db& db, std::string_view kind, std::int64_t run_id,
                            const std::vector<std::string>& symbols, std::string_view timeframe, std::int64_t from_t,
                            std::int64_t to_t, std::int64_t viewed_ms);

// The package settings of a walk-forward: its settings as a JSON object value (keys sorted).
Json wf_package_settings(const WfSpec& spec);
ResultDigest wf_result_digest(const WfResult& result);
Header wf_package_header(const BacktestData& data, const WfResult& result, std::vector<SeriesSource> sources,
                         std::int64_t created_ms, std::string_view app_version);

}  // namespace corvane::backtest
