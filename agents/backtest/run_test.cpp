#include "agents/backtest/run.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/fundamentals.hpp"
#include "agents/backtest/package/run_package.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/resample.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::StrategyConfig;

BacktestData hourly(std::size_t n) {
    BacktestData d;
    d.test = make_bar_series(indicators::testing::make_bars(n));
    d.digits = 2;
    d.extra["D1"] = make_bar_series(market::resample_bars(d.test.bars, 86400));
    return d;
}

StrategyConfig supertrend() {
    StrategyConfig c;
    c.symbol = "XAUUSD";
    backtest_model::SignalRule s;
    s.id = "supertrend";
    c.signals.push_back(s);
    return c;
}

TEST(BacktestRun, CostFreeRunAndSummary) {
    const auto data = hourly(24 * 60);
    auto c = supertrend();
    c.costs = {0, 0, 0, 0, 0, 0, std::nullopt};
    auto r = run_backtest(data, c);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(r->costs.has_value());
    EXPECT_GT(r->stats.trades, 10u);
    EXPECT_EQ(r->costs->gross_expectancy_r, r->costs->net_expectancy_r);
    EXPECT_EQ(r->costs->cost_sharpe, 0);
    EXPECT_TRUE(r->costs->within_budget);
    EXPECT_EQ(r->costs->round_trip_points, 0);
    if (r->costs->gross_edge_points > 0) {
        EXPECT_EQ(r->costs->cost_share_pct, 0.0);
    }
    EXPECT_EQ(r->costs->gross_equity.size(), r->equity.size());
    for (const auto& w : r->warnings) EXPECT_EQ(w.find("Costs take"), std::string::npos) << w;
    ASSERT_TRUE(r->data_hash.has_value());
    EXPECT_EQ(r->data_hash->size(), 64u);
    EXPECT_EQ(*r->data_hash, backtest_data_hash(data, "H1"));
    EXPECT_NE(*r->data_hash, backtest_data_hash(data, "h1"));
    EXPECT_EQ(r->sim_version, 2u);
    EXPECT_EQ(backtest_model::first_non_finite_path(*r), std::nullopt);

    // Costs make every trade worse, and the same inputs give the same result.
    c.costs = backtest_model::Costs{};
    auto net = run_backtest(data, c);
    ASSERT_TRUE(net.has_value());
    EXPECT_LT(net->costs->net_expectancy_r, net->costs->gross_expectancy_r);
    EXPECT_EQ(net->costs->round_trip_points, 19);  // 15 + 0 + 2 x 2
    EXPECT_EQ(backtest_model::backtest_result_to_json(*net),
              backtest_model::backtest_result_to_json(*run_backtest(data, c)));
}

// The fingerprint reads the series' parsed times in place; it is the price text's own hash.
TEST(BacktestRun, FingerprintIsThePriceTextHash) {
    auto data = hourly(300);
    data.test.bars[5].time = "not a time";
    data.test = make_bar_series(std::move(data.test.bars));
    data.extra["H4"] = make_bar_series(market::resample_bars(data.test.bars, 14400));
    data.positioning = {{19000, 12.5, 40}, {19007, -3, 10}};
    data.rates = {{19001, 0.25}};
    PriceSet prices;
    prices.bars = data.test.bars;
    for (const auto& [name, s] : data.extra) prices.extra.emplace(name, s.bars);
    prices.funds = {{19000, 12.5, 40}, {19007, -3, 10}};
    prices.rates = data.rates;
    prices.digits = 2;
    EXPECT_EQ(backtest_data_hash(data, "H1"), prices_data_hash(prices, "H1"));
    EXPECT_EQ(backtest_data_hash(data, "H1"), prices_data_hash(backtest_price_set(data), "H1"));  // as packaged
    EXPECT_NE(write_package_prices(prices, "H1").find("\n0,"), std::string::npos);  // the unreadable time
}

TEST(BacktestRun, WarningsAndAssumptions) {
    const auto data = hourly(150);
    auto c = supertrend();
    backtest_model::SignalRule rsi;
    rsi.id = "rsi";
    rsi.timeframe = "D1";
    c.signals.push_back(rsi);
    c.fundamentals = {{"no_news", 30}, {"not_crowded", 0}};
    c.costs.swap_long_points = -3;
    c.risk_pct = 0.5;
    auto r = run_backtest(data, c);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const auto& w = r->warnings;
    auto has = [&](const std::string& text) { return std::find(w.begin(), w.end(), text) != w.end(); };
    EXPECT_TRUE(has("Not tested here: No release due (live-only fundamental filters; they pass in the backtest and "
                    "are checked when the rule runs). The live rule will trade less than this test."));
    EXPECT_TRUE(has("RSI on D1 never had enough history to give a signal."));
    EXPECT_EQ(w.back(), "RSI on D1 never had enough history to give a signal.");
    for (const auto& x : w) EXPECT_EQ(x.find("have data from"), std::string::npos);  // no series rows
    ASSERT_EQ(r->assumptions.size(), 8u);
    EXPECT_EQ(r->assumptions[1],
              "Longs buy at bid + 15 points of spread and pay 2 points of slippage on market fills; sells get the "
              "bid.");
    EXPECT_EQ(r->assumptions[2],
              "Stops are checked bar by bar with the stop before the target when one bar touches both, and slip 5 "
              "points against you; targets fill at their price (limit orders).");
    EXPECT_EQ(r->assumptions[4],
              "Swaps of -3 (long) / 0 (short) points per broker day held, \u00d73 at the Wednesday rollover, none on "
              "weekends.");
    EXPECT_EQ(r->assumptions[6].substr(0, 48), "Bars are the broker's bid prices with 2 digits; ");
    EXPECT_EQ(r->assumptions[7].substr(0, 20), "Position size is 0.5");

    StrategyConfig none;
    EXPECT_EQ(run_backtest(data, none).error().message, "add at least one signal");
}

TEST(FundamentalCatalogue, LiveOnlyLabels) {
    EXPECT_EQ(fundamental_filter_catalogue().size(), 7u);
    std::vector<backtest_model::Fundamental> f{{"funds_with", 0}, {"no_news", 0}, {"brief_bias", 0}, {"No_news", 0},
                                               {"news_tilt ", 0}, {"no_news", 5}};
    EXPECT_EQ(live_only_fundamental_labels(f),
              (std::vector<std::string_view>{"No release due", "Morning brief agrees", "No release due"}));
    std::vector<backtest_model::Fundamental> replayed{{"not_crowded", 0}, {"rates_with", 0}};
    EXPECT_TRUE(live_only_fundamental_labels(replayed).empty());
}

}  // namespace
}  // namespace corvane::backtest
