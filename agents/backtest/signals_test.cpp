#include "agents/backtest/signals.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/backtest/test_rules.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/resample.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::StrategyConfig;

using test_rules::filter;
using test_rules::inverted_signal;
using test_rules::signal;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

BacktestData hourly_data(std::size_t n, std::vector<std::string> extra = {"D1"}) {
    BacktestData d;
    d.test = make_bar_series(indicators::testing::make_bars(n));
    for (const auto& x : extra)
        d.extra[x] = make_bar_series(market::resample_bars(d.test.bars, *market::timeframe_seconds(x)));
    return d;
}

StrategyConfig h1_config() {
    StrategyConfig c;
    c.symbol = "EURUSD";
    c.timeframe = "H1";
    return c;
}

TEST(RuleTimeframe, DailyRuleSeesOnlyClosedDays) {
    const auto data = hourly_data(24 * 5);
    auto view = resolve_rule_timeframe(data, h1_config(), "d1");
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(view->index_map.has_value());
    const auto& map = *view->index_map;
    // The 23:00 bar of the first day closes at midnight, with the first day's bar.
    for (std::size_t j = 0; j < 23; ++j) EXPECT_EQ(map[j], -1) << j;
    EXPECT_EQ(map[23], 0);
    EXPECT_EQ(map[24 + 5], 0);   // the second day sees only the first
    EXPECT_EQ(map[24 + 23], 1);
    auto aligned = align_to_test_bars({10, 20, 30, 40, 50}, *view, data.test.size());
    EXPECT_TRUE(std::isnan(aligned[0]));
    EXPECT_EQ(aligned[23], 10);
    EXPECT_EQ(aligned[30], 10);
    EXPECT_EQ(aligned[47], 20);

    for (std::string_view same : {"", "h1", "H1"}) {
        auto v = resolve_rule_timeframe(data, h1_config(), same);
        ASSERT_TRUE(v.has_value());
        EXPECT_FALSE(v->index_map.has_value());
        EXPECT_EQ(v->series, &data.test);
    }
}

TEST(RuleTimeframe, Errors) {
    const auto data = hourly_data(120);
    auto c = h1_config();
    c.timeframe = "h1";
    EXPECT_EQ(resolve_rule_timeframe(data, c, "m15").error().message,
              "M15 is shorter than the test timeframe h1; signals can only come from the same or a higher timeframe");
    EXPECT_EQ(resolve_rule_timeframe(data, c, "H2").error().message, "unknown timeframe H2");
    EXPECT_EQ(resolve_rule_timeframe(data, c, "H4").error().message, "no H4 data");
}

// A higher-timeframe signal and filter at bar j must be the same whether or not the bars after j
// exist.
TEST(Compile, HigherTimeframeValuesHaveNoLookAhead) {
    auto c = h1_config();
    c.signals.push_back(signal("ema", "D1"));
    c.signals.push_back(signal("supertrend", "H4"));
    c.filters.push_back(filter("rsi", "D1", "RSI", ">", 0));
    const std::size_t n = 24 * 60;
    const auto full = hourly_data(n, {"D1", "H4"});
    auto all = compile_strategy_signals(full, c);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    std::size_t finite = 0;
    for (std::size_t j : {30u, 24u * 20 - 1, 24u * 20, 24u * 33 + 7, 24u * 59 + 23}) {
        auto part = hourly_data(j + 1, {"D1", "H4"});
        auto cut = compile_strategy_signals(part, c);
        ASSERT_TRUE(cut.has_value());
        for (std::size_t s = 0; s < 2; ++s) {
            const double a = all->signals[s].values[j], b = cut->signals[s].values[j];
            EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << s << " at " << j;
            finite += std::isfinite(a);
        }
        const double a = all->filters[0].values[j], b = cut->filters[0].values[j];
        EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << j;
        EXPECT_EQ(all->atr[j], cut->atr[j]);
    }
    EXPECT_GT(finite, 4u);
}

TEST(Compile, ErrorsInOrder) {
    const auto data = hourly_data(200);
    auto c = h1_config();
    EXPECT_EQ(compile_strategy_signals(data, c).error().message, "add at least one signal");
    c.signals.push_back(signal("nope"));
    EXPECT_EQ(compile_strategy_signals(data, c).error().message, "unknown indicator nope");
    c.signals[0] = signal("ema", "W1");
    EXPECT_EQ(compile_strategy_signals(data, c).error().message, "no W1 data");
    c.signals[0] = inverted_signal("ema", -3);
    c.filters.push_back(filter("rsi", "", "value", ">"));
    EXPECT_EQ(compile_strategy_signals(data, c).error().message, "RSI has no line 'value' (lines: rsi)");
    c.filters[0] = filter("bollinger", "", "MID", "between", 0, 1e9);
    auto ok = compile_strategy_signals(data, c);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(ok->signals[0].weight, 0.0);
    EXPECT_EQ(ok->filters[0].values.size(), 200u);
}

TEST(Atr, WilderWithRestart) {
    BarSeries s;
    for (double h : {2.0, 3.0, 4.0, kNaN, 3.0, 3.0, 3.0})
        s.bars.push_back({"", 1, h, 1, 1, 0});
    auto atr = atr_series(s, 2);
    EXPECT_TRUE(std::isnan(atr[0]));
    EXPECT_DOUBLE_EQ(atr[1], 1.5);          // (1 + 2) / 2
    EXPECT_DOUBLE_EQ(atr[2], 0.5 * 1.5 + 0.5 * 3);
    EXPECT_TRUE(std::isnan(atr[3]));
    EXPECT_TRUE(std::isnan(atr[4]));        // one value since the restart
    EXPECT_DOUBLE_EQ(atr[5], 2.0);
}

CompiledSignals with_values(std::vector<std::pair<double, double>> value_weight) {
    CompiledSignals c;
    for (auto [v, w] : value_weight) c.signals.push_back({{v}, w});
    c.atr = {1};
    return c;
}

TEST(Combine, Modes) {
    struct Case {
        std::string combine;
        double threshold;
        std::vector<std::pair<double, double>> signals;
        int want;
    };
    const Case cases[] = {
        {"all", 0.5, {{0.3, 1}, {1, 0}}, 1},
        {"all", 0.5, {{-0.3, 1}, {-1, 1}}, -1},
        {"all", 0.5, {{0.3, 1}, {kNaN, 1}}, 0},
        {"all", 0.5, {{0.3, 1}, {0.2, 1}}, 0},
        {"majority", 0.5, {{1, 1}, {0.2, 1}}, 0},
        {"majority", 0.5, {{1, 1}, {0.25, 1}}, 1},
        {"majority", 0.5, {{1, 1}, {0.3, 1}, {-1, 1}}, 1},
        {"majority", 0.5, {{-1, 1}, {-0.3, 1}, {0.24, 1}}, -1},
        {"score", 0, {{0.01, 1}}, 1},
        {"score", 0, {{0.009, 1}}, 0},
        {"score", kNaN, {{-0.01, 1}}, -1},
        {"score", 0.5, {{1, 0}, {1, 0}}, 0},
        {"score", 0.5, {{1, 1}, {0, 1}}, 1},
        {"score", 0.5, {{1, 1}, {-0.1, 1}}, 0},
        {"anything", 0.5, {{-1, 3}, {1, 1}}, -1},
    };
    for (const auto& k : cases) {
        auto c = h1_config();
        c.combine = k.combine;
        c.threshold = k.threshold;
        EXPECT_EQ(combined_signal(with_values(k.signals), c, 0), k.want) << k.combine << " " << k.signals.size();
    }
}

TEST(Filters, Ops) {
    auto pass = [](std::string op, double value, double value2, double x) {
        std::vector<CompiledFilter> f{{{x}, op, value, value2}};
        return filters_pass(f, 0);
    };
    EXPECT_TRUE(filters_pass({}, 0));
    EXPECT_TRUE(pass("between", 70, 30, 30));
    EXPECT_TRUE(pass("between", 70, 30, 70));
    EXPECT_FALSE(pass("between", 70, 30, 70.01));
    EXPECT_TRUE(pass("between", kNaN, 30, 30));
    EXPECT_FALSE(pass("between", kNaN, 30, 31));
    EXPECT_TRUE(pass("<", 5, 0, 4.9));
    EXPECT_FALSE(pass("<", 5, 0, 5));
    EXPECT_FALSE(pass(">", 5, 0, 5));
    EXPECT_TRUE(pass("~", 5, 0, -100));
    EXPECT_FALSE(pass("~", 5, 0, kNaN));
}

TEST(Fundamentals, Table) {
    BacktestData d;
    d.positioning = {{10, 0, 95}, {20, -1, 5}, {30, 2, 50}};
    d.rates = {{10, 4.9}, {20, -5}, {30, kNaN}};
    auto at = [&](std::string id, std::int64_t day, std::int8_t dir) {
        std::vector<backtest_model::Fundamental> f{{id, 0}};
        std::vector<std::int64_t> times{day * 86400 + 3600};
        return fundamentals_pass(d, f, times, 0, dir);
    };
    EXPECT_FALSE(at("not_crowded", 9, 1));  // no row yet
    EXPECT_FALSE(at("not_crowded", 10, 1));
    EXPECT_TRUE(at("not_crowded", 10, -1));
    EXPECT_FALSE(at("not_crowded", 25, -1));
    EXPECT_FALSE(at("funds_with", 12, 1));  // net 0
    EXPECT_FALSE(at("funds_with", 12, -1));
    EXPECT_TRUE(at("funds_with", 20, -1));
    EXPECT_FALSE(at("funds_with", 20, 1));
    EXPECT_TRUE(at("funds_with", 31, 1));
    EXPECT_FALSE(at("rates_with", 15, 1));  // under 5 basis points
    EXPECT_TRUE(at("rates_with", 20, -1));
    EXPECT_FALSE(at("rates_with", 30, -1));  // NaN
    EXPECT_TRUE(at("no_news", 0, 1));
    std::vector<std::int64_t> before_1970{-3600};
    std::vector<backtest_model::Fundamental> f{{"rates_with", 0}};
    BacktestData early;
    early.rates = {{-1, 10}};
    EXPECT_TRUE(fundamentals_pass(early, f, before_1970, 0, 1));
    EXPECT_TRUE(fundamentals_pass(early, {}, before_1970, 0, 1));
}

}  // namespace
}  // namespace corvane::backtest
