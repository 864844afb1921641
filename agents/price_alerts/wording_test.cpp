#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "agents/price_alerts/wording.hpp"

namespace corvane::price_alerts {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<AlertBar> from_closes(const std::vector<double>& closes) {
    std::vector<AlertBar> out;
    double prev = closes.empty() ? 0 : closes.front();
    for (double c : closes) {
        out.push_back({"2026.01.02 10:00", prev, std::max(prev, c), std::min(prev, c), c});
        prev = c;
    }
    return out;
}

std::vector<double> line(int n, double start, double step) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(start + step * i);
    return v;
}

std::vector<double> then(std::vector<double> v, double last) {
    v.push_back(last);
    return v;
}

// An accelerating move: MACD runs away from its signal line the same way throughout.
std::vector<double> curve(int n, double sign) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(100 + sign * 0.01 * i * i);
    return v;
}

AlertRow alert(const char* kind, std::optional<double> level = std::nullopt, std::optional<std::int64_t> period = std::nullopt,
               const char* ma = "") {
    AlertRow a;
    a.kind = kind;
    a.level = level;
    a.period = period;
    a.ma_type = ma;
    a.timeframe = "H1";
    return a;
}

TEST(PriceAlertTests, EveryBarKindFiresAndMissesNarrowly) {
    const std::vector<AlertBar> flat = {{"t", 10, 11, 9, 10}, {"t", 10, 11, 9, 10}};
    auto bars = [&](AlertBar prev, AlertBar last) {
        std::vector<AlertBar> v = flat;
        v.push_back(prev);
        v.push_back(last);
        return v;
    };
    const std::vector<double> flat10(12, 10.0);
    std::vector<double> zigzag;
    for (int i = 0; i < 24; ++i) zigzag.push_back(i % 2 ? 11 : 10);
    struct Case {
        AlertRow alert;
        std::vector<AlertBar> fire, miss;
    };
    const Case cases[] = {
        // Candles: long lower wick / long upper wick, small body.
        {alert("pin_bull"), bars({"t", 10, 11, 9, 10}, {"t", 9.8, 10, 9, 9.9}), bars({"t", 10, 11, 9, 10}, {"t", 9.5, 10, 9, 9.9})},
        {alert("pin_bear"), bars({"t", 10, 11, 9, 10}, {"t", 9.2, 10, 9, 9.1}), bars({"t", 10, 11, 9, 10}, {"t", 9.2, 10, 9, 9.5})},
        {alert("inside_bar"), bars({"t", 10, 11, 9, 10}, {"t", 10, 11, 9.5, 10}), bars({"t", 10, 11, 9, 10}, {"t", 10, 11, 9, 10})},
        {alert("engulf_bull"), bars({"t", 10, 10.1, 9.4, 9.5}, {"t", 9.5, 10.2, 9.4, 10.1}),
         bars({"t", 10, 10.1, 9.4, 9.5}, {"t", 9.6, 10.2, 9.4, 10.1})},
        {alert("engulf_bear"), bars({"t", 9.5, 10.1, 9.4, 10}, {"t", 10, 10.1, 9.3, 9.4}),
         bars({"t", 9.5, 10.1, 9.4, 10}, {"t", 10, 10.1, 9.5, 9.6})},
        // RSI from 0 (steady falls) jumps over 50 with a large rise, not with a small one.
        {alert("rsi_above", 50), from_closes(then(line(20, 100, -1), 101)), from_closes(then(line(20, 100, -1), 86))},
        {alert("rsi_below", 50), from_closes(then(line(20, 100, 1), 99)), from_closes(then(line(20, 100, 1), 114))},
        {alert("ma_cross_above", std::nullopt, 5, "sma"), from_closes(then(flat10, 12)), from_closes(then(flat10, 10))},
        {alert("ma_cross_below", std::nullopt, 5, "ema"), from_closes(then(flat10, 8)), from_closes(then(flat10, 10))},
        {alert("bb_touch_upper"), from_closes(then(zigzag, 12)), from_closes(then(zigzag, 10.5))},
        {alert("bb_touch_lower"), from_closes(then(zigzag, 9)), from_closes(then(zigzag, 10.5))},
        {alert("macd_cross_up"), from_closes(then(curve(60, -1), 100)), from_closes(then(curve(60, -1), 100 - 0.01 * 60 * 60))},
        {alert("macd_cross_down"), from_closes(then(curve(60, 1), 100)), from_closes(then(curve(60, 1), 100 + 0.01 * 60 * 60))},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(evaluate_bar_alert(c.alert, c.fire).first) << c.alert.kind;
        EXPECT_FALSE(evaluate_bar_alert(c.alert, c.miss).first) << c.alert.kind;
        // Two bars are never enough, and a missing close never fires.
        EXPECT_FALSE(evaluate_bar_alert(c.alert, {c.fire.end() - 2, c.fire.end()}).first) << c.alert.kind;
        auto broken = c.fire;
        broken.back().close = kNaN;
        broken.back().open = broken.back().high = broken.back().low = kNaN;
        EXPECT_FALSE(evaluate_bar_alert(c.alert, broken).first) << c.alert.kind;
    }
    // The quoted value: the average now for a moving-average cross, the last close for a pattern.
    EXPECT_DOUBLE_EQ(evaluate_bar_alert(alert("ma_cross_above", std::nullopt, 5, "sma"), from_closes(then(flat10, 12))).second, 10.4);
    EXPECT_DOUBLE_EQ(evaluate_bar_alert(alert("inside_bar"), bars({"t", 10, 11, 9, 10}, {"t", 10, 11, 9.5, 10.25})).second, 10.25);
    // An RSI going from exactly the level to above it fires; a level it already was above does not.
    EXPECT_FALSE(evaluate_bar_alert(alert("rsi_above", 50), from_closes(then(line(20, 100, 1), 130))).first);
    EXPECT_FALSE(evaluate_bar_alert(alert("touch", 1.0), from_closes(then(line(20, 100, 1), 130))).first);
}

TEST(PriceAlertTests, EmaSeriesWarmsUpAndRestartsAfterAMissingValue) {
    auto e = ema_series(line(60, 1, 1), 50);
    EXPECT_TRUE(std::isnan(e[48]));
    EXPECT_DOUBLE_EQ(e[49], 25.5);
    EXPECT_DOUBLE_EQ(e[50], (1 - 2.0 / 51) * 25.5 + 2.0 / 51 * 51);
    auto v = line(10, 1, 1);
    v[4] = kNaN;
    auto r = ema_series(v, 3);
    EXPECT_DOUBLE_EQ(r[2], 2);
    EXPECT_TRUE(std::isnan(r[4]) && std::isnan(r[5]) && std::isnan(r[6]));
    EXPECT_DOUBLE_EQ(r[7], 7);
    for (double x : ema_series(v, 0)) EXPECT_TRUE(std::isnan(x));
}

TEST(PriceAlertWording, PriceTextConditionsAndTails) {
    const std::pair<double, const char*> prices[] = {{1.085, "1.085"}, {100.0, "100"}, {0.0000004, "0"}, {2.5000001, "2.5"},
                                                     {1.23456789, "1.234568"}, {-0.0000004, "0"}, {-0.0, "0"}, {-1.5, "-1.5"}};
    for (const auto& [v, want] : prices) EXPECT_EQ(price_text(v), want) << v;

    const std::pair<AlertRow, const char*> conditions[] = {
        {alert("touch", 1.1), "touches 1.1"},
        {alert("cross_above", 1.08500), "crosses above 1.085"},
        {alert("cross_below", 150), "crosses below 150"},
        {alert("pin_bull"), "makes a bullish pin bar (hammer) on H1"},
        {alert("pin_bear"), "makes a bearish pin bar (shooting star) on H1"},
        {alert("inside_bar"), "makes an inside bar on H1"},
        {alert("engulf_bull"), "makes a bullish engulfing candle on H1"},
        {alert("engulf_bear"), "makes a bearish engulfing candle on H1"},
        {alert("rsi_above", 70), "RSI(14) on H1 crosses above 70"},
        {alert("rsi_below", 30.5), "RSI(14) on H1 crosses below 30.5"},
        {alert("ma_cross_above", std::nullopt, 50, "ema"), "closes above the EMA 50 on H1"},
        {alert("ma_cross_below", std::nullopt, std::nullopt, "sma"), "closes below the SMA 0 on H1"},
        {alert("bb_touch_upper"), "touches the upper Bollinger band (20, 2) on H1"},
        {alert("bb_touch_lower"), "touches the lower Bollinger band (20, 2) on H1"},
        {alert("macd_cross_up"), "MACD (12, 26, 9) on H1 crosses above its signal line"},
        {alert("macd_cross_down"), "MACD (12, 26, 9) on H1 crosses below its signal line"},
        {alert("mystery"), "mystery"},
    };
    for (const auto& [a, want] : conditions) EXPECT_EQ(describe_price_alert(a), want);

    AlertRow once = alert("touch", 1);
    EXPECT_EQ(alert_fire_tail(once), " This alert is now done.");
    once.note = "check the news";
    EXPECT_EQ(alert_fire_tail(once), " Your note: check the news This alert is now done.");
    const std::pair<std::int64_t, const char*> waits[] = {{1440, "1 day"}, {2880, "2 days"}, {90, "90 min"}, {120, "2 h"}, {60, "1 h"}};
    for (const auto& [minutes, want] : waits) {
        AlertRow again = alert("touch", 1);
        again.every_time = true;
        again.cooldown_min = minutes;
        EXPECT_EQ(alert_fire_tail(again), fmt::format(" It stays on (next alert after {} at the earliest).", want));
    }
}

}  // namespace
}  // namespace corvane::price_alerts
