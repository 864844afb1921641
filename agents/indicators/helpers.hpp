#pragma once
// Series calculations shared by the compute functions (and by other code that needs the same
// warm-up and missing-value behaviour). A series holds one value per bar, oldest first; NaN is
// "no value"; every helper returns a series as long as its input and never fails.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/indicators/catalogue.hpp"

namespace corvane::indicators {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline bool finite(double x) { return std::isfinite(x); }
inline Series nan_series(std::size_t n) { return Series(n, kNaN); }

// The override when present and finite, else the definition's default, else 0.
double param_value(const IndicatorInput& in, std::string_view key);
// A length or count: max(round(value), 1), halves away from zero, saturating instead of overflowing.
std::size_t to_count(double value);
std::size_t param_len(const IndicatorInput& in, std::string_view key);

Series typical_price(const IndicatorInput& in);
Series sma(const Series& x, std::size_t n);
Series ema(const Series& x, std::size_t n);
Series wilder(const Series& x, std::size_t n);
// ema / wilder one value at a time (the same values), for walks that smooth several series in
// one pass: step(x) gives the smoothed value at this bar, NaN while seeding or after a gap.
class Smoother {
public:
    static Smoother ema(std::size_t n) { return {n, 2.0 / (static_cast<double>(n) + 1)}; }
    static Smoother wilder(std::size_t n) { return {n, 1.0 / static_cast<double>(n)}; }
    double step(double x) {
        if (!std::isfinite(x)) {
            running_ = false;
            seed_ = 0;
            count_ = 0;
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (running_) {
            v_ = (1 - alpha_) * v_ + alpha_ * x;
            return v_;
        }
        seed_ += x;
        if (n_ == 0 || ++count_ != n_) return std::numeric_limits<double>::quiet_NaN();
        v_ = seed_ / static_cast<double>(n_);
        running_ = true;
        return v_;
    }

private:
    Smoother(std::size_t n, double alpha) : n_(n), alpha_(alpha) {}
    std::size_t n_;
    double alpha_;
    bool running_ = false;
    double v_ = 0, seed_ = 0;
    std::size_t count_ = 0;
};
Series wma(const Series& x, std::size_t n);
Series stdev_series(const Series& x, std::size_t n);
Series true_range(const Series& high, const Series& low, const Series& close);
Series pct_change(const Series& x, std::size_t n);
Series change_over(const Series& x, std::size_t n);
Series bars_since_extreme(const Series& x, std::size_t n, bool highest);
// Swing highs and swing lows (bar indices, increasing).
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> swing_points(const Series& high, const Series& low,
                                                                            std::size_t s);
struct HeldEvent {
    std::size_t bar;
    double value;
};
Series hold_events(std::size_t length, std::size_t hold, std::size_t warmup, const std::vector<HeldEvent>& events);
Series ma_vote(const Series& price, const Series& line);
Series signal_vote(const Series& line, const Series& signal);
IndicatorOutput ma_output(const Series& closes, Series line);

// Rolling extremes and sums over n values; a window holding a non-finite value gives NaN.
Series rolling_max(const Series& x, std::size_t n);
Series rolling_min(const Series& x, std::size_t n);
Series rolling_sum(const Series& x, std::size_t n);
// Zone vote: +1 at or below low, -1 at or above high, 0 between, NaN without a value.
Series zone_vote(const Series& v, double low, double high);
// 0 where the line has a value, NaN elsewhere.
Series context_vote(const Series& line);
double clamp_unit(double x);
// The larger / smaller of two numbers, ignoring one that is not a number.
double max_nan(double a, double b);
double min_nan(double a, double b);

// Shared by several groups.
Series rsi_series(const Series& x, std::size_t n);
Series cmo_series(const Series& x, std::size_t n);
Series percentile_rank(const Series& x, std::size_t window);

}  // namespace corvane::indicators
