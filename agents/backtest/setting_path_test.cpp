#include "agents/backtest/setting_path.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::backtest {
namespace {

TEST(SettingPath, Table) {
    backtest_model::StrategyConfig c;
    c.signals.resize(2);
    c.signals[0].id = "ema";
    c.signals[1].id = "rsi";
    struct Case {
        const char* path;
        double value;
        const char* error;  // "" for success
    };
    const Case cases[] = {
        {"risk_pct", -2, ""},
        {"threshold", 1.5, ""},
        {"exits.tp_r", 3, ""},
        {"exits.sl_atr", 2, ""},
        {"exits.trail_atr", 1, ""},
        {"exits.breakeven_r", 0.5, ""},
        {"signal.0.period", 20, ""},
        {"signal.+1.period", 7, ""},
        {"signal.0.a.b", 1, ""},
        {"signal.-1.period", 1, "bad signal index"},
        {"signal.x.period", 1, "bad signal index"},
        {"signal..period", 1, "bad signal index"},
        {"signal.+.period", 1, "bad signal index"},
        {"signal.99999999999999999999999.period", 1, "bad signal index"},
        {"signal.1", 1, "missing parameter name"},
        {"signal.7.", 1, "missing parameter name"},
        {"signal.5.period", 1, "no such signal"},
        {"Threshold", 1, "cannot vary Threshold"},
        {"risk", 1, "cannot vary risk"},
        {"exits.sl_points", 1, "cannot vary exits.sl_points"},
        {"signals.0.period", 1, "cannot vary signals.0.period"},
    };
    for (const auto& k : cases) {
        auto r = set_setting_by_path(c, k.path, k.value);
        EXPECT_EQ(r ? std::string() : r.error().message, k.error) << k.path;
    }
    EXPECT_EQ(c.risk_pct, -2);
    EXPECT_EQ(c.threshold, 1.5);
    EXPECT_EQ(c.exits.tp_r, 3);
    EXPECT_EQ(c.exits.breakeven_r, 0.5);
    EXPECT_EQ(c.signals[0].params.at("period"), 20);
    EXPECT_EQ(c.signals[0].params.at("a.b"), 1);
    EXPECT_EQ(c.signals[1].params.at("period"), 7);
}

TEST(SettingPath, MaxBarsSaturates) {
    backtest_model::StrategyConfig c;
    const std::pair<double, std::uint32_t> cases[] = {
        {12.5, 13}, {-3, 0}, {NAN, 0}, {0.49, 0}, {4294967294.6, 4294967295u}, {1e300, 4294967295u}, {INFINITY, 4294967295u}};
    for (auto [v, want] : cases) {
        ASSERT_TRUE(set_setting_by_path(c, "exits.max_bars", v).has_value());
        EXPECT_EQ(c.exits.max_bars, want) << v;
    }
}

}  // namespace
}  // namespace corvane::backtest
