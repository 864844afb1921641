#include "agents/backtest/statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/indicators/test_bars.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::Trade;

Trade trade(double r, std::string exit_time = "2024.03.15 10:00", double pnl = 0, std::string side = "long",
            std::string entry_time = "2024.03.15 09:00") {
    Trade t;
    t.side = std::move(side);
    t.entry_time = std::move(entry_time);
    t.exit_time = std::move(exit_time);
    t.r = r;
    t.pnl_pct = pnl;
    t.bars = 3;
    return t;
}

TEST(BacktestStats, TradeFormulas) {
    std::vector<Trade> three{trade(2), trade(1), trade(-1)};
    auto s = trade_stats(three);
    EXPECT_EQ(s.trades, 3u);
    EXPECT_EQ(s.win_rate, 66.67);
    EXPECT_EQ(s.avg_win_r, 1.5);
    EXPECT_EQ(s.avg_loss_r, -1);
    EXPECT_EQ(s.expectancy_r, 0.667);
    EXPECT_EQ(s.profit_factor, 3);
    EXPECT_EQ(s.net_r, 2);
    EXPECT_EQ(s.avg_bars, 3);

    std::vector<Trade> winners{trade(0.5), trade(1.25)};
    s = trade_stats(winners);
    EXPECT_EQ(s.profit_factor, 99);
    EXPECT_EQ(s.worst_r, 0);
    EXPECT_EQ(s.max_losing_streak, 0u);

    std::vector<Trade> zero{trade(1), trade(0), trade(-2), trade(0)};
    s = trade_stats(zero);
    EXPECT_EQ(s.losses, 3u);
    EXPECT_EQ(s.max_losing_streak, 3u);
    EXPECT_EQ(s.profit_factor, 0.5);

    s = trade_stats({});
    EXPECT_EQ(s, backtest_model::Stats{});

    std::vector<Trade> march{trade(1, "2024.03.01 10:00", 1), trade(1, "2024.03.20 10:00", 2)};
    auto m = backtest_model::monthly_returns(march);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].second, 3.02);
}

TEST(BacktestStats, DailyReturnsAndMoments) {
    // Two points on day 0, one on day 1, one on day 3.
    std::vector<EquityPoint> eq{{3600, 1010}, {7200, 1020}, {86400 + 60, 1020}, {3 * 86400, 0}};
    auto d = daily_returns(eq, 1000);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[0], 0.02, 1e-15);
    EXPECT_DOUBLE_EQ(d[1], 0);
    EXPECT_DOUBLE_EQ(d[2], -1);
    // After a wipe-out the following days return 0, never 0/0.
    eq.push_back({4 * 86400, 0});
    d = daily_returns(eq, 1000);
    EXPECT_EQ(d.back(), 0);
    auto m = daily_moments(d);
    EXPECT_EQ(m.n, 4u);
    EXPECT_TRUE(std::isfinite(m.sd) && std::isfinite(m.skew) && std::isfinite(m.kurt));

    std::vector<double> flat(5, 0.01);
    m = daily_moments(flat);
    EXPECT_EQ(m.sd, 0);
    EXPECT_EQ(m.kurt, 3);
    EXPECT_EQ(daily_moments(std::vector<double>{0.5}).mean, 0);
}

BacktestData data_of(std::size_t n) {
    BacktestData d;
    d.test = make_bar_series(indicators::testing::make_bars(n));
    return d;
}

TEST(BacktestStats, SharpeNeedsTenDaysAndCagrAQuarter) {
    auto data = data_of(24 * 12);
    backtest_model::StrategyConfig config;
    for (std::size_t days : {9u, 10u}) {
        SimulationRun run;
        double e = 1000;
        for (std::size_t k = 0; k < days; ++k) {
            e *= k % 2 ? 1.01 : 0.995;
            run.equity.push_back({1704067200 + static_cast<std::int64_t>(k) * 86400, e});
        }
        auto r = build_backtest_result(data, config, run);
        EXPECT_EQ(r.stats.sharpe == 0, days == 9) << days;
        EXPECT_EQ(r.stats.sortino == 0, days == 9) << days;
        EXPECT_EQ(r.stats.cagr_pct, 0);
        EXPECT_EQ(r.daily.n, days);
    }
}

TEST(BacktestStats, SplitStraddleCurveAndWipeOut) {
    auto data = data_of(2000);
    backtest_model::StrategyConfig config;
    config.oos_pct = 95;  // used as 90
    SimulationRun run;
    run.first_bar = 0;
    for (std::size_t i = 0; i < 2000; ++i) run.equity.push_back({data.test.seconds[i], 1000.0 + static_cast<double>(i)});
    const std::string before = data.test.bars[100].time, after = data.test.bars[300].time;
    run.trades = {trade(1, before, 1, "long", data.test.bars[10].time),
                  trade(-1, after, -1, "short", data.test.bars[150].time),
                  trade(1, data.test.bars[1999].time, 1, "short", after)};
    run.bars_in_market = 500;
    auto r = build_backtest_result(data, config, run);
    // Split at 10 % of the span of 1999 hours: 199 h 54 min, less the binary rounding, truncated.
    EXPECT_EQ(r.split_time, "2024.01.09 07:53");
    EXPECT_EQ(r.straddle_trades, 1u);
    EXPECT_EQ(r.in_sample.trades, 1u);
    EXPECT_EQ(r.out_of_sample.trades, 1u);
    EXPECT_EQ(r.longs.trades, 1u);
    EXPECT_EQ(r.shorts.trades, 2u);
    EXPECT_EQ(r.equity.size(), 1001u);  // step 2, plus the last
    EXPECT_EQ(std::get<0>(r.equity.back()), data.test.bars[1999].time);
    EXPECT_EQ(r.stats.exposure_pct, 25);
    EXPECT_EQ(r.bars_tested, 2000u);

    // A wipe-out with ten more days: every statistic stays finite and the result reads back.
    SimulationRun wipe;
    wipe.equity.push_back({1704067200, 0});
    for (int k = 1; k <= 10; ++k) wipe.equity.push_back({1704067200 + k * 86400, 0});
    wipe.trades = {trade(-1.2, "2024.01.01 00:00", -100)};
    backtest_model::StrategyConfig all_in;
    all_in.risk_pct = 100;
    auto w = build_backtest_result(data, all_in, wipe);
    EXPECT_EQ(backtest_model::first_non_finite_path(w), std::nullopt);
    auto back = backtest_model::backtest_result_from_json(backtest_model::backtest_result_to_json(w));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(w.stats.net_pct, -100);
}

}  // namespace
}  // namespace corvane::backtest
