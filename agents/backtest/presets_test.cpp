#include "agents/backtest/presets.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/data.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/indicators/catalogue.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/resample.hpp"

namespace corvane::backtest {
namespace {

TEST(BacktestPresets, ListAndDifferences) {
    const auto list = builtin_strategy_presets();
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list.front().id, "desk");
    EXPECT_EQ(list.back().id, "trend_12m");
    const auto& panel = list[8];
    ASSERT_EQ(panel.id, "panel");
    EXPECT_EQ(panel.config.signals.size(), 19u);
    for (const auto& s : panel.config.signals) EXPECT_TRUE(s.id != "atr" && s.id != "hurst");
    EXPECT_EQ(panel.config.threshold, 0.35);
    const auto& rsi = list[4];
    EXPECT_EQ(rsi.config.combine, "all");
    EXPECT_EQ(rsi.config.signals[1].timeframe, "D1");
    EXPECT_EQ(rsi.config.exits.max_bars, 10u);
    EXPECT_FALSE(rsi.config.exits.exit_on_opposite);
    EXPECT_EQ(list[9].config.timeframe, "D1");
    EXPECT_EQ(list[10].config.timeframe, "D1");
    EXPECT_EQ(list[1].config.filters[0].op, ">");
    EXPECT_EQ(list[5].config.filters[0].op, "<");
    // Every preset names catalogue indicators with parameters they have, and its filter lines exist.
    for (const auto& p : list) {
        for (const auto& s : p.config.signals) {
            if (s.id == "desk_score") continue;
            const auto* def = indicators::find_indicator(s.id);
            ASSERT_NE(def, nullptr) << s.id;
            for (const auto& [key, v] : s.params) {
                bool known = false;
                for (const auto& ps : def->params) known = known || ps.key == key;
                EXPECT_TRUE(known) << p.id << " " << s.id << " " << key;
            }
        }
    }
}

// Every H1 preset compiles on H1 bars with the higher timeframes its rules read.
TEST(BacktestPresets, CompileOnHourlyData) {
    BacktestData data;
    data.test = make_bar_series(indicators::testing::make_bars(24 * 40));
    for (const char* x : {"H4", "D1"})
        data.extra[x] = make_bar_series(market::resample_bars(data.test.bars, *market::timeframe_seconds(x)));
    for (const auto& p : builtin_strategy_presets()) {
        if (p.config.timeframe != "H1") continue;
        auto c = compile_strategy_signals(data, p.config);
        ASSERT_TRUE(c.has_value()) << p.id << ": " << c.error().message;
        EXPECT_EQ(c->signals.size(), p.config.signals.size());
    }
}

}  // namespace
}  // namespace corvane::backtest
