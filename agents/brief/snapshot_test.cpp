#include "agents/brief/snapshot.hpp"

#include <gtest/gtest.h>

namespace corvane::brief {
namespace {

TEST(Snapshot, AllMissingIsTheHeadLineAlone) {
    SymbolTechnicals t;
    t.symbol = "EURUSD";
    t.digits = 5;
    EXPECT_EQ(technical_snapshot_text(t),
              "EURUSD (digits 5): technical score n/a  | daily ATR n/a% | realized vol 20d n/a%");
    t.score = 0;
    t.score_label = "neutral";
    t.daily_atr_pct = 0.81234;
    t.realized_vol_pct = 7.26;
    EXPECT_EQ(technical_snapshot_text(t),
              "EURUSD (digits 5): technical score +0 neutral | daily ATR 0.812% | realized vol 20d 7.3%");
    t.score = -15;
    EXPECT_EQ(technical_snapshot_text(t).substr(0, 39), "EURUSD (digits 5): technical score -15 ");
}

TEST(Snapshot, PartialRanges) {
    SymbolTechnicals t;
    t.symbol = "X";
    t.digits = 2;
    t.expected_range = Range{1.2, 1.1, std::nullopt};
    EXPECT_EQ(technical_snapshot_text(t),
              "X (digits 2): technical score n/a  | daily ATR n/a% | realized vol 20d n/a%\n"
              "  expected today high 1.2 low 1.1");
    t.expected_range.reset();
    t.prev_day = Range{1.2, 1.1, 1.15};
    t.prev_week = Range{1.3, 1.0, 1.25};
    t.error = "only 3 daily bars";
    EXPECT_EQ(technical_snapshot_text(t),
              "X (digits 2): technical score n/a  | daily ATR n/a% | realized vol 20d n/a%\n"
              "  data problem: only 3 daily bars\n"
              "  prev day high 1.2 low 1.1 close 1.15 | prev week high 1.3 low 1 close 1.25");
}

TEST(Snapshot, Full) {
    SymbolTechnicals t;
    t.symbol = "EURUSD";
    t.digits = 5;
    t.score = 12;
    t.score_label = "mildly bullish";
    t.daily_atr_pct = 0.5;
    t.realized_vol_pct = 6.04;
    t.pivots = Pivots{1.085, 1.09, 1.095, 1.08, 1.075};
    Timeframe h1;
    h1.timeframe = "H1";
    h1.close = 1.0850;
    h1.bars = 300;
    h1.last_time = "2026.12.16 07:00";
    h1.trend = market::Trend::Up;
    h1.structure = "higher_highs";
    h1.squeeze = true;
    h1.regime = "trending";
    h1.ema20 = 1.0849;
    h1.ema50 = 1.084;
    h1.ema200 = 150;
    h1.rsi14 = 61.26;
    h1.adx14 = 24.04;
    h1.macd_hist = 0.00012;
    h1.atr14 = 0.0012;
    h1.atr_rank_pct = 99.6;
    h1.bb_width_pct = 0.4567;
    h1.bb_position = 0.8;
    h1.change_1_pct = 0.123;
    h1.change_5_pct = -0.5;
    h1.resistance = {1.09, 1.095};
    h1.panel = {"RSI(14): rsi 61.25 \u2192 bullish", "ADX(14): adx 24.04"};
    h1.panel_consensus = PanelConsensus{3, 1, 2, 25, "bullish"};
    Timeframe d1;
    d1.timeframe = "D1";
    d1.close = 1.085;
    d1.bars = 60;
    d1.last_time = "2026.12.15 00:00";
    d1.structure = "";
    d1.regime = "ranging";
    t.timeframes = {h1, d1};
    EXPECT_EQ(technical_snapshot_text(t),
              "EURUSD (digits 5): technical score +12 mildly bullish | daily ATR 0.500% | realized vol 20d 6.0%\n"
              "  pivots P 1.085 R1 1.09 R2 1.095 S1 1.08 S2 1.075\n"
              "  H1 close 1.085 (300 bars to 2026.12.16 07:00) trend up, structure higher_highs, volatility squeeze, "
              "regime trending (efficiency n/a)\n"
              "  EMA20 1.0849 EMA50 1.084 EMA200 150 | RSI14 61.3 | ADX14 24.0 | MACD hist +0.00012 | ATR14 0.0012 "
              "(rank 100%)\n"
              "  BB width 0.46% position 0.80 | change 1 bar +0.12% 5 bars -0.50% | resistance 1.09, 1.095 | support none\n"
              "  indicators: RSI(14): rsi 61.25 \u2192 bullish; ADX(14): adx 24.04\n"
              "  indicator consensus: H1 +25 (3 bullish, 1 bearish, 2 neutral)\n"
              "  D1 close 1.085 (60 bars to 2026.12.15 00:00) trend range, structure n/a, regime ranging (efficiency "
              "n/a)\n"
              "  EMA20 n/a EMA50 n/a EMA200 n/a | RSI14 n/a | ADX14 n/a | MACD hist n/a | ATR14 n/a (rank n/a%)\n"
              "  BB width n/a% position n/a | change 1 bar n/a% 5 bars n/a% | resistance none | support none");
}

TEST(Snapshot, ForecastLine) {
    EXPECT_EQ(trend_forecast_text(TrendForecast{{{"A", 10.0}, {"B", -3.26}}, 12.34}),
              "forecast +12.3 (cap \u00b120; A +10.0, B -3.3)");
    EXPECT_EQ(trend_forecast_text(TrendForecast{{}, -0.04}), "forecast -0.0 (cap \u00b120; )");
    EXPECT_EQ(levels_text({}), "none");
    EXPECT_EQ(signed_number_text(0), "+0");
    EXPECT_EQ(signed_number_text(-0.5), "-0.5");
}

}  // namespace
}  // namespace corvane::brief
