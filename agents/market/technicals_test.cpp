#include "agents/market/technicals.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::market {
namespace {

std::vector<Bar> wave(std::size_t n, double drift = 0.0005) {
    std::vector<Bar> out;
    for (std::size_t i = 0; i < n; ++i) {
        double c = 1.1 + drift * static_cast<double>(i) + 0.003 * std::sin(static_cast<double>(i) * 0.7);
        out.push_back(Bar{format_mt_time(1741305600 + 3600 * static_cast<std::int64_t>(i)), c, c + 0.001, c - 0.0012, c, 5});
    }
    return out;
}

TEST(Technicals, PresenceByBarCount) {
    EXPECT_FALSE(timeframe_technicals("H1", {}, 5));
    auto one = timeframe_technicals("H1", wave(1), 5);
    ASSERT_TRUE(one);
    EXPECT_EQ(timeframe_json(*one),
              R"({"timeframe":"H1","bars":1,"last_time":"2025.03.07 00:00","close":1.1,"ema20":null,"ema50":null,)"
              R"("ema200":null,"rsi14":null,"atr14":null,"macd_hist":null,"trend":"range","change_1_pct":null,)"
              R"("change_5_pct":null,"resistance":[],"support":[],"adx14":null,"bb_width_pct":null,)"
              R"("bb_position":null,"squeeze":false,"atr_rank_pct":null,"structure":"mixed","efficiency":null,)"
              R"("regime":""})");
    struct Case {
        std::size_t n;
        bool rsi, adx, macd;
    };
    for (const auto& c : {Case{14, false, false, false}, Case{15, true, false, false}, Case{28, true, false, false},
                          Case{29, true, true, false}, Case{33, true, true, false}, Case{34, true, true, true}}) {
        auto t = timeframe_technicals("H1", wave(c.n), 5);
        EXPECT_EQ(t->rsi14.has_value(), c.rsi) << c.n;
        EXPECT_EQ(t->atr14.has_value(), c.rsi) << c.n;
        EXPECT_EQ(t->atr_rank_pct.has_value(), c.rsi) << c.n;
        EXPECT_EQ(t->adx14.has_value(), c.adx) << c.n;
        EXPECT_EQ(t->macd_hist.has_value(), c.macd) << c.n;
    }
    EXPECT_EQ(*timeframe_technicals("H1", wave(15), 5)->atr_rank_pct, 0);
}

TEST(Technicals, FlatSeries) {
    std::vector<Bar> flat(100, Bar{"2025.03.07 00:00", 1.2, 1.2, 1.2, 1.2, 0});
    auto t = timeframe_technicals("D1", flat, 5);
    EXPECT_TRUE(t->resistance.empty());
    EXPECT_TRUE(t->support.empty());
    EXPECT_EQ(t->structure, "mixed");
    EXPECT_EQ(*t->bb_width_pct, 0);
    EXPECT_FALSE(t->bb_position);
    EXPECT_TRUE(t->squeeze);
    EXPECT_EQ(*t->atr_rank_pct, 0);
    EXPECT_FALSE(t->efficiency);
    EXPECT_EQ(*t->rsi14, 100);
    EXPECT_EQ(*t->adx14, 0);
    EXPECT_EQ(t->regime, "quiet");
}

TEST(Technicals, RisingMarketAndRounding) {
    auto bars = wave(250, 0.001);
    auto t = timeframe_technicals("H4", bars, 3);
    ASSERT_TRUE(t->ema200);
    EXPECT_EQ(t->trend, Trend::Up);
    EXPECT_DOUBLE_EQ(*t->ema20, round_to(*t->ema20, 3));
    EXPECT_DOUBLE_EQ(*t->macd_hist, round_to(*t->macd_hist, 4));
    EXPECT_FALSE(t->squeeze && t->regime != "quiet");
    auto down = timeframe_technicals("H4", wave(250, -0.001), 3);
    EXPECT_EQ(down->trend, Trend::Down);
    EXPECT_EQ(timeframe_read(*t).trend, "up");
    EXPECT_EQ(round_to(2.5, 0), 3);
    EXPECT_EQ(round_to(-2.5, 0), -3);
}

TEST(Technicals, LevelsNearestFirst) {
    // Peaks at 1.1, 1.1, 1.2, 1.3 (highs), then the close falls to 1.0.
    std::vector<Bar> bars;
    auto add = [&](double hi, double lo, double c) { bars.push_back(Bar{"t", c, hi, lo, c, 0}); };
    for (double peak : {1.3, 1.2, 1.1, 1.1}) {
        for (int i = 0; i < 3; ++i) add(1.05, 1.0, 1.02);
        add(peak, 1.01, 1.04);
        for (int i = 0; i < 3; ++i) add(1.05, 1.0, 1.02);
    }
    add(1.01, 0.99, 1.0);
    auto t = timeframe_technicals("H1", bars, 5);
    EXPECT_EQ(t->resistance, (std::vector<double>{1.1, 1.2, 1.3}));
}

}  // namespace
}  // namespace corvane::market
