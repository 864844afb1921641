#pragma once
// The records of a walk-forward test and their JSON forms: the set-up the trader declares
// (`WfSpec` with its `Axis` list), the stored result (`WfResult` with its windows, hindsight choice
// and grid) and the final holdout (`Holdout`, stored apart). Written compact with every key in
// declared order (absent values and non-finite numbers as null); read strictly (unknown keys
// skipped, a key twice refused, required keys checked, u32 ranges checked, " at line L column C").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/backtest_model/result.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

struct Axis {
    std::string target;  // "risk_pct", "exits.sl_atr", "signal.0.period" ...
    std::vector<double> values;
    bool operator==(const Axis&) const = default;
};

// Every key may be missing and takes the default below.
struct WfSpec {
    backtest_model::StrategyConfig config = backtest_model::strategy_config_default();
    std::vector<Axis> axes;
    std::string objective = "expectancy_r";
    std::uint32_t min_trades = 10;
    std::string mode = "rolling";
    std::uint32_t windows = 4;
    std::uint32_t train_segments = 3;
    std::uint32_t embargo_bars = 5;
    double holdout_pct = 20.0;
    bool operator==(const WfSpec&) const = default;
};

struct WfWindow {
    std::uint32_t index = 0;  // from 1
    std::string train_from;
    std::string train_to;
    std::string test_from;
    std::string test_to;
    std::optional<std::vector<double>> chosen;  // null: nothing had enough training trades
    std::optional<double> train_score;
    std::uint32_t train_trades = 0;
    std::uint32_t excluded_open = 0;
    std::uint32_t eligible = 0;
    backtest_model::SideStats test;
    std::string note;
    bool operator==(const WfWindow&) const = default;
};

struct Hindsight {
    std::vector<double> values;
    double score = 0;
    std::uint32_t trades = 0;
    double expectancy_r = 0;
    bool operator==(const Hindsight&) const = default;
};

struct GridPoint {
    std::vector<double> values;
    std::uint32_t trades = 0;
    double expectancy_r = 0;
    double sharpe = 0;
    backtest_model::StrategyConfig config;
    bool operator==(const GridPoint&) const = default;
};

struct Holdout {
    std::string from;
    std::string to;
    std::optional<std::vector<double>> chosen;
    std::optional<double> train_score;
    std::uint32_t train_trades = 0;
    backtest_model::SideStats stats;
    double net_pct = 0;
    double max_dd_pct = 0;
    std::vector<backtest_model::Trade> trades;
    std::string note;
    bool operator==(const Holdout&) const = default;
};

// [exit time, equity after the trade]
using EquityPair = std::pair<std::string, double>;

struct WfResult {
    WfSpec spec;
    std::vector<WfWindow> windows;
    backtest_model::SideStats oos;
    std::vector<backtest_model::Trade> oos_trades;
    double oos_net_pct = 0;
    double oos_max_dd_pct = 0;
    std::vector<EquityPair> oos_equity;
    std::optional<double> oos_score;
    std::uint32_t changes = 0;
    std::uint32_t distinct = 0;
    std::optional<Hindsight> hindsight;
    std::vector<GridPoint> grid;
    std::string span_from;
    std::string span_to;
    std::optional<std::string> holdout_from;
    std::optional<std::string> holdout_to;
    std::vector<std::string> warnings;
    std::string verdict;
    std::uint32_t sim_version = 0;
    std::string data_hash;
    bool operator==(const WfResult&) const = default;
};

WfSpec wf_spec_defaults();

Result<WfSpec> read_wf_spec(std::string_view text);
Result<WfResult> parse_wf_result(std::string_view text);
Result<Holdout> read_holdout(std::string_view text);

std::string write_wf_spec(const WfSpec& spec);
std::string write_wf_result(const WfResult& result);
std::string write_holdout(const Holdout& holdout);

}  // namespace corvane::backtest
