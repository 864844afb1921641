#include "agents/indicators/helpers.hpp"

#include <gtest/gtest.h>

namespace corvane::indicators {
namespace {

const double N = kNaN;

void expect_series(const Series& got, const Series& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << "at " << i << " got " << got[i];
        else EXPECT_NEAR(got[i], want[i], 1e-12) << "at " << i;
    }
}

TEST(IndicatorHelpers, Averages) {
    expect_series(sma({1, 2, N, 4, 5, 6}, 2), {N, 1.5, N, N, 4.5, 5.5});
    expect_series(sma({1, 2, 3}, 0), {N, N, N});
    expect_series(ema({2, 4, 6, 8}, 2), {N, 3, 5, 7});
    expect_series(ema({2, 4, N, 8}, 2), {N, 3, N, N});
    expect_series(ema({2, 4, N, 8, 10}, 2), {N, 3, N, N, 9});
    expect_series(wilder({2, 4, 6, 8}, 2), {N, 3, 4.5, 6.25});
    expect_series(wma({1, 2, 3}, 3), {N, N, 14.0 / 6});
    expect_series(stdev_series({1, 3}, 2), {N, 1});
    expect_series(stdev_series({1, 3, 5}, 1), {N, N, N});
    // Equal values have no spread even where their mean does not round back to them.
    EXPECT_EQ(stdev_series({0.1, 0.1, 0.1}, 3)[2], 0.0);
}

TEST(IndicatorHelpers, ChangesRangesAndExtremes) {
    expect_series(true_range({5, 6}, {4, 5}, {N, 5.5}), {1, 1});
    expect_series(true_range({5, 6}, {4, 5}, {4.5, 5.5}), {1, 1.5});
    expect_series(pct_change({0, 5, 10}, 1), {N, N, 100});
    expect_series(change_over({1, 4, 9}, 2), {N, N, 8});
    expect_series(bars_since_extreme({5, 7, 7}, 2, true), {N, N, 0});
    expect_series(bars_since_extreme({7, 5, 6}, 2, true), {N, N, 2});
    // A NaN is never the extreme, except as the window's oldest value, where nothing later beats it.
    expect_series(bars_since_extreme({7, N, 6, 5}, 2, true), {N, N, 2, 2});
    expect_series(bars_since_extreme({7, N, 6, 5, 4}, 2, true), {N, N, 2, 2, 2});
    expect_series(bars_since_extreme({N, 1, 9, 2}, 2, false), {N, N, 2, 2});
    // Ties go to the latest bar, for lows as for highs, over long runs with repeats.
    Series x;
    for (int i = 0; i < 400; ++i) x.push_back(static_cast<double>((i * 37) % 11));
    for (std::size_t n : {1u, 5u, 25u}) {
        const Series hi = bars_since_extreme(x, n, true), lo = bars_since_extreme(x, n, false);
        for (std::size_t i = n; i < x.size(); ++i) {
            std::size_t ph = i - n, pl = i - n;
            for (std::size_t k = i - n; k <= i; ++k) {
                if (x[k] >= x[ph]) ph = k;
                if (x[k] <= x[pl]) pl = k;
            }
            ASSERT_EQ(hi[i], static_cast<double>(i - ph)) << n << " " << i;
            ASSERT_EQ(lo[i], static_cast<double>(i - pl)) << n << " " << i;
        }
    }
    expect_series(rolling_max({1, 3, N, 2, 1}, 2), {N, 3, N, N, 2});
    expect_series(rolling_min({4, 3, 5, 2}, 3), {N, N, 3, 2});
    // Every window length against a plain scan, with repeats, gaps and an infinity in the series.
    Series y;
    for (int i = 0; i < 300; ++i) y.push_back(i % 53 == 7 ? N : i == 100 ? INFINITY : static_cast<double>((i * 29) % 13));
    for (std::size_t n : {1u, 2u, 3u, 7u, 16u, 40u, 300u}) {
        const Series hi = rolling_max(y, n), lo = rolling_min(y, n);
        for (std::size_t i = 0; i < y.size(); ++i) {
            double want_hi = N, want_lo = N;
            if (i + 1 >= n) {
                bool all_finite = true;
                want_hi = -INFINITY, want_lo = INFINITY;
                for (std::size_t k = i + 1 - n; k <= i; ++k) {
                    all_finite = all_finite && std::isfinite(y[k]);
                    want_hi = std::max(want_hi, y[k]), want_lo = std::min(want_lo, y[k]);
                }
                if (!all_finite) want_hi = want_lo = N;
            }
            if (std::isnan(want_hi)) {
                ASSERT_TRUE(std::isnan(hi[i]) && std::isnan(lo[i])) << n << " " << i;
            } else {
                ASSERT_EQ(hi[i], want_hi) << n << " " << i;
                ASSERT_EQ(lo[i], want_lo) << n << " " << i;
            }
        }
    }
}

TEST(IndicatorHelpers, SwingsAndHeldEvents) {
    const Series flat(5, 0.0);
    EXPECT_EQ(swing_points({1, 2, 5, 2, 1}, {9, 9, 9, 9, 9}, 2).first, std::vector<std::size_t>{2});
    EXPECT_TRUE(swing_points({1, 5, 5, 2, 1}, {9, 9, 9, 9, 9}, 2).first.empty());
    EXPECT_TRUE(swing_points({1, 2, 5, 2}, {9, 9, 9, 9}, 2).first.empty());
    expect_series(hold_events(6, 2, 1, {{2, -1}}), {N, 0, -1, -1, 0, 0});
    expect_series(hold_events(4, 3, 0, {{1, 1}, {1, -1}}), {0, -1, -1, -1});
}

TEST(IndicatorHelpers, Votes) {
    expect_series(ma_vote({5, 5, 5}, {4, 4, 4.5}), {N, 0.5, 1});
    expect_series(ma_vote({3, 3}, {4, 3.5}), {N, -1});
    expect_series(signal_vote({2, 1, 0}, {1, 2, 0}), {0.5, -1, 0});
    expect_series(zone_vote({30, 50, 70, N}, 30, 70), {1, 0, -1, N});
}

TEST(IndicatorHelpers, LengthsSaturateAndRound) {
    EXPECT_EQ(to_count(2.5), 3u);
    EXPECT_EQ(to_count(0), 1u);
    EXPECT_EQ(to_count(-4), 1u);
    EXPECT_EQ(to_count(N), 1u);
    EXPECT_EQ(to_count(1e300), to_count(1e30 * 1e30));
    EXPECT_GT(to_count(1e300), 1u << 30);
}

TEST(IndicatorHelpers, RsiAndCmoFlatAndRising) {
    expect_series(rsi_series({1, 1, 1, 1}, 2), {N, N, 50, 50});
    expect_series(rsi_series({1, 2, 3, 4}, 2), {N, N, 100, 100});
    expect_series(cmo_series({1, 1, 1, 1}, 2), {N, N, 0, 0});
    expect_series(percentile_rank({3, 1, 2}, 2), {N, 50, 100});
}

}  // namespace
}  // namespace corvane::indicators

namespace corvane::indicators {
namespace {

TEST(IndicatorHelpers, TypicalPriceAndContextVote) {
    IndicatorInput in;
    in.high = {3, 6};
    in.low = {1, 3};
    in.close = {2, 3};
    expect_series(typical_price(in), {2, 4});
    expect_series(context_vote({kNaN, 5, INFINITY}), {kNaN, 0, kNaN});
}

}  // namespace
}  // namespace corvane::indicators
