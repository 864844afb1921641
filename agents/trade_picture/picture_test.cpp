#include "agents/trade_picture/picture.hpp"

#include <gtest/gtest.h>

namespace corvane::trade_picture {
namespace {

using backtest::PictureBar;

constexpr std::int64_t kH = 3'600'000;

TEST(TradePicture, TimeframeLadder) {
    struct Case {
        std::int64_t span_ms;
        const char* tf;
    };
    const std::vector<Case> cases = {
        {0, "M5"},
        {4 * kH - 1, "M5"},
        {4 * kH, "M15"},
        {48 * kH - 1, "M15"},
        {48 * kH, "H1"},
        {336 * kH - 1, "H1"},
        {336 * kH, "H4"},
        {361 * 4 * kH - 1, "H4"},
        {361 * 4 * kH, "D1"},  // 361 whole H4 bars: one step up
        {5000 * 24 * kH, "D1"},
        {-5 * kH, "M5"},  // closed before it opened (bad data): no crash
    };
    for (const auto& c : cases) EXPECT_EQ(picture_timeframe(1'000'000'000'000, 1'000'000'000'000 + c.span_ms), c.tf) << c.span_ms;
}

TEST(TradePicture, WindowIsTwentyBarsEachSide) {
    EXPECT_EQ(picture_window(1000, 2000, 300), (Window{(3 - 20) * 300, (6 + 20) * 300}));
    EXPECT_EQ(picture_window(900, 900, 300), (Window{(3 - 20) * 300, (3 + 20) * 300}));
    EXPECT_EQ(picture_window(-1, 10, 300), (Window{(-1 - 20) * 300, 20 * 300}));
}

TEST(TradePicture, ExcursionTiesAndRounding) {
    // Buy at 1.1000, stop 1.0900. Bars of 300 s; the trade from 1000 to 1900.
    const std::vector<PictureBar> bars = {
        {600, 1.1, 1.2, 1.0, 1.1},    // ends at 900: before the trade
        {900, 1.1, 1.1030, 1.0990, 1.1},
        {1200, 1.1, 1.1030, 1.0985, 1.1},  // ties the best: the earlier bar stays
        {1500, 1.1, 1.1010, 1.0985, 1.1},
        {1800, 1.1, 1.1050, 1.0950, 1.1},  // opens inside (1800 <= 1900)
        {2100, 1.1, 1.5, 1.0, 1.1},        // after
    };
    auto ex = picture_excursion(bars, 300, true, 1000, 1900, 1.1, 1.09);
    ASSERT_TRUE(ex);
    EXPECT_DOUBLE_EQ(ex->mfe_price, 1.105);
    EXPECT_EQ(ex->mfe_t, 1800);
    EXPECT_DOUBLE_EQ(ex->mae_price, 1.095);
    EXPECT_EQ(ex->mae_t, 1800);
    EXPECT_EQ(ex->mfe_r, 0.5);
    EXPECT_EQ(ex->mae_r, -0.5);
    // Without the last inside bar the earlier tie wins.
    auto tied = picture_excursion(std::span(bars).first(4), 300, true, 1000, 1900, 1.1, 1.09);
    EXPECT_EQ(tied->mfe_t, 900);
    EXPECT_EQ(tied->mae_t, 1200);
    EXPECT_EQ(tied->mfe_r, 0.3);
    EXPECT_EQ(tied->mae_r, -0.15);
    // A sell reads lows as its best; no bar beyond the opening keeps the opening and the first bar.
    auto sell = picture_excursion(std::vector<PictureBar>{{900, 1.1, 1.1, 1.1, 1.1}}, 300, false, 1000, 1900, 1.1, 1.11);
    EXPECT_DOUBLE_EQ(sell->mfe_price, 1.1);
    EXPECT_EQ(sell->mfe_t, 900);
    EXPECT_EQ(sell->mfe_r, 0.0);
    // No stop, or one on the wrong side: no R.
    EXPECT_FALSE(picture_excursion(bars, 300, true, 1000, 1900, 1.1, std::nullopt)->mfe_r);
    EXPECT_FALSE(picture_excursion(bars, 300, true, 1000, 1900, 1.1, 1.2)->mfe_r);
    // No bar overlaps the trade.
    EXPECT_FALSE(picture_excursion(std::span(bars).first(1), 300, true, 1000, 1900, 1.1, 1.09));
    // R rounds half away from zero: a move of 0.125 R.
    auto half = picture_excursion(std::vector<PictureBar>{{900, 1.0, 1.0625, 0.9375, 1.0}}, 300, true, 1000, 1900, 1.0,
                                  0.5);
    EXPECT_EQ(half->mfe_r, 0.13);
    EXPECT_EQ(half->mae_r, -0.13);
}

}  // namespace
}  // namespace corvane::trade_picture
