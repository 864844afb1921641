#include "agents/backtest/texts.hpp"

#include <gtest/gtest.h>

namespace corvane::backtest {
namespace {

using backtest_model::BacktestResult;

BacktestResult with(std::uint32_t trades, double e, double pf, std::uint32_t n_out, double e_out, double e_in) {
    BacktestResult r;
    r.stats.trades = trades;
    r.stats.expectancy_r = e;
    r.stats.profit_factor = pf;
    r.out_of_sample.trades = n_out;
    r.out_of_sample.expectancy_r = e_out;
    r.in_sample.expectancy_r = e_in;
    return r;
}

TEST(BacktestVerdict, Rows) {
    EXPECT_EQ(result_verdict(with(0, 0, 0, 0, 0, 0)),
              "No trades: the entry conditions never lined up. Loosen the threshold or use fewer signals.");
    EXPECT_EQ(result_verdict(with(29, 1, 3, 10, 1, 1)), "Inconclusive: 29 trades is too few to judge.");
    EXPECT_EQ(result_verdict(with(40, 0.2, 1.5, 12, 0.1, 0.3)),
              "Promising: +0.20R per trade, profit factor 1.50, and it held up out of sample (+0.10R over 12 "
              "trades). Still check other symbols and periods before trusting it.");
    EXPECT_EQ(result_verdict(with(40, 0.2, 1.5, 9, 0.1, 0.3)),
              "Fragile: profitable overall (+0.20R per trade) but not in the out-of-sample period (+0.10R over 9 "
              "trades), a sign of curve fitting.");
    EXPECT_EQ(result_verdict(with(40, 0.2, 1.5, 9, 0.1, -0.05)),
              "No edge: +0.20R per trade after costs. This strategy lost money on this market and period.");
    EXPECT_EQ(result_verdict(with(40, 0.15, 2, 12, 0.1, 0.3)),
              "A small edge: +0.15R per trade that also held out of sample. Costs or a bad patch could erase it.");
    EXPECT_EQ(result_verdict(with(40, -0.125, 0.8, 12, -0.1, 0.3)),
              "No edge: -0.13R per trade after costs. This strategy lost money on this market and period.");
}

BacktestData bars_at(std::vector<std::string> times, double volume = 0) {
    std::vector<market::Bar> bars;
    for (auto& t : times) bars.push_back({t, 1, 1, 1, 1, volume});
    BacktestData d;
    d.test = make_bar_series(std::move(bars));
    return d;
}

TEST(BacktestTexts, GapsAndProvenance) {
    backtest_model::StrategyConfig c;
    c.timeframe = "H1";
    c.costs.spread_points = 15;
    // Wednesday: 3 h no gap, 4 h a gap; Friday 21:00 to Sunday 22:00 none, Friday to Monday 23:00 one.
    auto d = bars_at({"2024.01.03 00:00", "2024.01.03 03:00", "2024.01.03 07:00", "2024.01.05 21:00",
                      "2024.01.07 22:00", "2024.01.12 21:00", "2024.01.15 23:00"});
    auto p = result_provenance(d, c, 0, 0.03);
    // 4 h, 62 h from Wednesday 07:00, 119 h from Sunday 22:00 and 74 h from Friday 21:00.
    EXPECT_EQ(p.gap_count, 4u);
    ASSERT_EQ(p.largest_gaps.size(), 4u);
    EXPECT_EQ(p.largest_gaps[0], (backtest_model::Gap{"2024.01.07 22:00", 119}));
    EXPECT_EQ(p.largest_gaps[1], (backtest_model::Gap{"2024.01.12 21:00", 74}));
    EXPECT_EQ(p.sunday_bars, 1u);
    EXPECT_EQ(p.spread_model, "constant 15 points (no hour-of-week widening)");
    EXPECT_TRUE(p.stress_covered.empty());
    EXPECT_EQ(p.bars, 7u);
    EXPECT_EQ(p.first, "2024.01.03 00:00");
}

TEST(BacktestTexts, ZeroTradeRunWarnings) {
    backtest_model::StrategyConfig c;
    backtest_model::SignalRule obv;
    obv.id = "obv";
    c.signals.push_back(obv);
    auto d = bars_at({"2024.01.03 00:00", "2024.01.03 01:00"});
    d.warnings.push_back("loaded first");
    SimulationRun run;
    run.equity = {{d.test.seconds[0], 1000}, {d.test.seconds[1], 1000}};
    auto r = backtest_result_texts(d, c, run);
    ASSERT_EQ(r.warnings.size(), 6u);
    EXPECT_EQ(r.warnings[0], "loaded first");
    EXPECT_EQ(r.warnings[1], "Only 0 trades: too few to tell skill from luck. Test more history or more symbols.");
    EXPECT_EQ(r.warnings[2].substr(0, 21), "0.0 years of history:");
    EXPECT_EQ(r.warnings[3].substr(0, 40), "The period covers no stress regime (2008");
    EXPECT_EQ(r.warnings[4],
              "Only 0 out-of-sample trades: fewer than 30, so the out-of-sample check carries little weight.");
    EXPECT_EQ(r.warnings[5],
              "Volume indicators had no volume data (EA older than v2.22, or a CSV without volume) and stayed "
              "neutral.");
    EXPECT_EQ(r.verdict.substr(0, 10), "No trades:");
    EXPECT_EQ(r.sim_version, 2u);

    // 1.96 years shows as 2.0; the stress period of March 2020 is covered.
    auto long_run = bars_at({"2019.06.01 00:00", "2020.03.01 00:00"}, 5);
    SimulationRun two;
    two.equity = {{0, 1000}, {static_cast<std::int64_t>(1.96 * 31557600), 1000}};
    auto r2 = backtest_result_texts(long_run, c, two);
    EXPECT_EQ(r2.warnings[1].substr(0, 21), "2.0 years of history:");
    EXPECT_EQ(r2.provenance->stress_covered, std::vector<std::string>{"March 2020"});
    ASSERT_EQ(r2.warnings.size(), 4u);  // trades, years, the nine-month gap, out of sample
    EXPECT_EQ(r2.warnings[2].substr(0, 58), "The history has 1 gap(s) outside weekends (largest 6576 h ");
}

}  // namespace
}  // namespace corvane::backtest
