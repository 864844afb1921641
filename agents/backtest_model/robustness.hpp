#pragma once
// The records hanging off a result that say how far its numbers can be trusted: the robustness
// report and its parts, the cost summary, the daily moments and the overfitting check.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "agents/backtest_model/trust.hpp"

namespace corvane::backtest_model {

struct Costs;

// One scored part of the confidence score.
struct Part {
    std::string name;
    std::uint32_t points = 0;
    std::uint32_t max = 0;
    std::string note;
    bool operator==(const Part&) const = default;
};

struct Significance {
    double t_stat = 0;
    double luck_pct = 0;
    bool operator==(const Significance&) const = default;
};

struct MonteCarlo {
    std::uint64_t runs = 0;
    double net_p5_pct = 0;
    double net_p50_pct = 0;
    double net_p95_pct = 0;
    double loss_prob_pct = 0;
    double dd_p50_pct = 0;
    double dd_p95_pct = 0;
    std::uint32_t streak_p95 = 0;
    double max_loss_hit_pct = 0;                                  // 0 when absent
    std::vector<std::pair<std::uint32_t, double>> without_best;  // empty when absent
    bool operator==(const MonteCarlo&) const = default;
};

// [factor, expectancy R, trades]
using SensitivityPoint = std::tuple<double, double, std::uint32_t>;

struct Sensitivity {
    std::string what;
    std::vector<SensitivityPoint> points;
    bool robust = false;
    bool operator==(const Sensitivity&) const = default;
};

struct Expect {
    double trades_per_month = 0;
    std::uint32_t losing_streak_typical = 0;
    std::uint32_t losing_streak_bad = 0;
    double drawdown_typical_pct = 0;
    double drawdown_bad_pct = 0;
    bool annualised = false;
    double yearly_p5_pct = 0;
    double yearly_p50_pct = 0;
    double yearly_p95_pct = 0;
    bool operator==(const Expect&) const = default;
};

struct Robustness {
    std::uint32_t confidence = 0;
    std::string grade;
    std::vector<Part> parts;
    Significance significance;
    MonteCarlo monte_carlo;
    std::vector<Window> windows;
    std::uint32_t positive_windows = 0;
    std::vector<Sensitivity> sensitivity;
    double double_cost_expectancy_r = 0;
    std::optional<double> oos_efficiency_pct;  // null when absent
    bool windows_adequate = false;             // false when absent
    Expect expect;
    std::vector<std::string> narrative;
    bool operator==(const Robustness&) const = default;
};

// [time label, equity]
using EquityPair = std::pair<std::string, double>;

struct CostSummary {
    double gross_expectancy_r = 0;
    double net_expectancy_r = 0;
    double gross_sharpe = 0;
    double net_sharpe = 0;
    double gross_edge_points = 0;
    double round_trip_points = 0;
    std::optional<double> cost_share_pct;  // null when absent
    double cost_sharpe = 0;
    bool within_budget = false;
    std::vector<EquityPair> gross_equity;
    bool operator==(const CostSummary&) const = default;
};

struct DailyMoments {
    std::uint64_t n = 0;
    double mean = 0;
    double sd = 0;
    double skew = 0;
    double kurt = 0;
    bool operator==(const DailyMoments&) const = default;
};

struct Overfit {
    std::uint64_t trials = 1;
    double years = 0;
    double annual_sharpe = 0;
    double expected_max_sharpe = 0;
    std::optional<double> psr;
    std::optional<double> dsr;
    std::optional<double> min_btl_years;
    std::string verdict;
    std::optional<std::string> trials_unknown;
    bool operator==(const Overfit&) const = default;
};

// The sum of the parts' points, capped at 100.
std::uint32_t confidence_of(const std::vector<Part>& parts);

// The cost-summary arithmetic: the round trip from the configuration's costs (spread + commission
// + 2 x slippage, negatives as 0, 2 decimals), its share of the gross edge (null unless the edge
// is above 0), the Sharpe lost to costs and whether it stays within a third of the gross Sharpe.
double round_trip_points(const Costs& costs);
std::optional<double> cost_share_pct(double round_trip_points, double gross_edge_points);
double cost_sharpe(double gross_sharpe, double net_sharpe);
bool within_budget(double gross_sharpe, double net_sharpe);

// Moments of daily returns (plain fractions): divisor n; a zero variance gives sd 0, skew 0,
// kurt 3; no returns give all zeros.
DailyMoments daily_moments(const std::vector<double>& returns);

}  // namespace corvane::backtest_model
