#pragma once
// How far a result can be trusted and where its prices came from: the equal-period `Window`, the
// condensed `CostEffect` and `Trust` (every key optional when read: older snapshots still read),
// and `Provenance` (every key required). In a result or a snapshot the three may each be null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::backtest_model {

struct Window {
    std::string from;
    std::string to;
    std::uint32_t trades = 0;
    double expectancy_r = 0;
    double net_r = 0;
    bool operator==(const Window&) const = default;
};

struct CostEffect {
    double gross_expectancy_r = 0;
    double net_expectancy_r = 0;
    double round_trip_points = 0;
    std::optional<double> cost_share_pct;
    bool operator==(const CostEffect&) const = default;
};

struct Trust {
    std::string grade;
    std::uint32_t confidence = 0;
    std::vector<Window> windows;
    std::uint32_t positive_windows = 0;
    bool windows_adequate = false;
    std::optional<double> oos_efficiency_pct;
    double double_cost_expectancy_r = 0;
    bool operator==(const Trust&) const = default;
};

// [label of the bar before the gap, hours]
using Gap = std::pair<std::string, double>;

inline constexpr std::string_view kPriceSource = "MetaTrader history (bid prices, bar by bar)";

struct Provenance {
    std::string source{kPriceSource};
    std::string timeframe;
    std::uint64_t bars = 0;
    std::string first;
    std::string last;
    double years = 0;
    std::uint64_t gap_count = 0;
    std::vector<Gap> largest_gaps;  // at most 5, longest first
    std::uint64_t sunday_bars = 0;
    std::string spread_model;
    std::vector<std::string> stress_covered;
    bool operator==(const Provenance&) const = default;
};

// "A" from 75, "B" from 60, "C" from 45, else "D".
std::string grade_for_confidence(std::uint32_t confidence);
// The sentence shown for a grade (any other grade, the empty one included, is the "D" sentence).
std::string_view grade_sentence(std::string_view grade);
// At least 5 windows and every one holding at least 30 trades.
bool windows_adequate(const std::vector<Window>& windows);

// The gaps of a bar history: steps longer than three bar lengths that start on a day other than
// Friday or Saturday, or are longer than one bar length plus 3 days. Bar lengths by timeframe
// label (M1 ... W1; an unknown label counts as 3,600 s).
struct Gaps {
    std::uint64_t count = 0;
    std::vector<Gap> largest;  // at most 5, longest first, equal lengths in time order
};
// times: bar times in seconds, ascending; labels: the bars' time labels, same length.
Gaps find_gaps(const std::vector<std::int64_t>& times, const std::vector<std::string>& labels,
               std::string_view timeframe);
// The stress periods that overlap [first_s, last_s], in table order (compared at 00:00 of their
// first and last day).
std::vector<std::string> stress_covered(std::int64_t first_s, std::int64_t last_s);
// "constant 15 points (no hour-of-week widening)".
std::string spread_model_text(double spread_points);
// Bars whose time falls on a Sunday.
std::uint64_t sunday_bar_count(const std::vector<std::int64_t>& times);

}  // namespace corvane::backtest_model
