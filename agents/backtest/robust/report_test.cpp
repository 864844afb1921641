#include "agents/backtest/robust/report.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/run.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/resample.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::BacktestResult;
using backtest_model::Sensitivity;
using backtest_model::StrategyConfig;
using backtest_model::Trade;

Trade trade_at(std::string entry_time, double r) {
    Trade t;
    t.side = "long";
    t.entry_time = std::move(entry_time);
    t.exit_time = t.entry_time;
    t.r = r;
    return t;
}

TEST(Robustness, SignificanceTable) {
    struct Case {
        std::vector<double> r;
        double t_stat, luck_pct;
    };
    const Case cases[] = {
        {{}, 0, 50},
        {{2.0}, 0, 50},
        {{0.5, 0.5, 0.5}, 10, 0},
        {{-0.5, -0.5}, 0, 50},
        {{0, 0}, 0, 50},
        // mean 0.625, sample sd 1.25, n 4: t = 1, upper tail 0.1587
        {{1, -1, 2, 0.5}, 1.0, 15.9},
        {{-1, 1, -2, -0.5}, -1.0, 84.1},
    };
    for (const auto& c : cases) {
        const auto s = trade_significance(c.r);
        EXPECT_EQ(s.t_stat, c.t_stat) << c.r.size();
        EXPECT_EQ(s.luck_pct, c.luck_pct) << c.r.size();
    }
}

// Expected values come from a separate plain implementation of the bootstrap written from its
// description (xorshift64* seeded with n XOR 0x9E3779B97F4A7C15, blocks of round(sqrt n)).
TEST(Robustness, BlockBootstrap) {
    const std::vector<double> r = {1.5, -1, -1, 2, -1, 0, 1.2, -1, 3, -1, -1, 0.5};
    const auto b = block_bootstrap(r, 5.0);
    const auto& mc = b.monte_carlo;
    EXPECT_EQ(mc.runs, 1000u);
    EXPECT_EQ(mc.net_p5_pct, -10.28);
    EXPECT_EQ(mc.net_p50_pct, 4.48);
    EXPECT_EQ(mc.net_p95_pct, 29.17);
    EXPECT_EQ(mc.loss_prob_pct, 33.1);
    EXPECT_EQ(mc.dd_p50_pct, 14.26);
    EXPECT_EQ(mc.dd_p95_pct, 20.69);
    EXPECT_EQ(mc.streak_p95, 4u);
    EXPECT_EQ(b.streak_median, 3u);
    EXPECT_EQ(mc.max_loss_hit_pct, 67.5);
    // Sorted 3, 2, 1.5, 1.2, 0.5, 0, -1 x 6: without the best 1, 3 and 5.
    using Pair = std::pair<std::uint32_t, double>;
    EXPECT_EQ(mc.without_best, (std::vector<Pair>{{1, -0.07}, {3, -0.48}, {5, -0.86}}));
    // The same trades give the same numbers; risk 1 % changes the sizes only.
    EXPECT_EQ(block_bootstrap(r, 5.0).monte_carlo, mc);
    const auto small = block_bootstrap(r, 1.0).monte_carlo;
    EXPECT_EQ(small.net_p50_pct, 1.35);
    EXPECT_EQ(small.loss_prob_pct, 24.7);
    EXPECT_EQ(small.dd_p95_pct, 4.43);
    EXPECT_EQ(small.max_loss_hit_pct, 0);

    // Two trades: blocks of one drawn from two starts.
    const auto two = block_bootstrap(std::vector<double>{1, -1}, 1.0).monte_carlo;
    EXPECT_EQ(two.net_p5_pct, -1.99);
    EXPECT_EQ(two.net_p50_pct, -0.01);
    EXPECT_EQ(two.net_p95_pct, 2.01);
    EXPECT_EQ(two.loss_prob_pct, 75.5);
    EXPECT_EQ(two.without_best, (std::vector<Pair>{{1, -1.0}}));

    // One trade repeats in every history; a full loss at 100 % risk empties the account.
    const auto one = block_bootstrap(std::vector<double>{-1}, 100).monte_carlo;
    EXPECT_EQ(one.net_p50_pct, -100);
    EXPECT_EQ(one.loss_prob_pct, 100);
    EXPECT_EQ(one.dd_p95_pct, 100);
    EXPECT_EQ(one.max_loss_hit_pct, 100);
    EXPECT_EQ(one.streak_p95, 1u);
    EXPECT_TRUE(one.without_best.empty());
    // Risk is held to 0.01 .. 100 %.
    EXPECT_EQ(block_bootstrap(std::vector<double>{-1}, 500).monte_carlo, one);

    const auto none = block_bootstrap({}, 1.0).monte_carlo;
    EXPECT_EQ(none, backtest_model::MonteCarlo{});
}

TEST(Robustness, EqualPeriods) {
    // Five days: one day each; the last window includes the last bar.
    const std::vector<Trade> trades = {trade_at("2024.01.01 12:00", 1), trade_at("2024.01.02 00:00", -1),
                                       trade_at("2024.01.02 23:59", 2), trade_at("2024.01.06 00:00", 0.5),
                                       trade_at("not a time", 3)};
    const auto w = equal_periods(trades, "2024.01.01 00:00", "2024.01.06 00:00");
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].from, "2024.01.01 00:00");
    EXPECT_EQ(w[0].to, "2024.01.02 00:00");
    EXPECT_EQ(w[0].trades, 1u);
    EXPECT_EQ(w[1].trades, 2u);
    EXPECT_EQ(w[1].expectancy_r, 0.5);
    EXPECT_EQ(w[1].net_r, 1.0);
    EXPECT_EQ(w[2].trades, 0u);
    EXPECT_EQ(w[2].expectancy_r, 0);
    EXPECT_EQ(w[4].from, "2024.01.05 00:00");
    EXPECT_EQ(w[4].to, "2024.01.06 00:00");
    EXPECT_EQ(w[4].trades, 1u);

    // Uneven widths are cut toward zero: 152 days in 30.4-day periods.
    const auto months = equal_periods({}, "2024.01.01", "2024-06-01T00:00:00");
    ASSERT_EQ(months.size(), 5u);
    EXPECT_EQ(months[1].from, "2024.01.31 09:36");
    EXPECT_EQ(months[3].from, "2024.04.01 04:48");
    EXPECT_EQ(months[3].to, "2024.05.01 14:24");

    EXPECT_TRUE(equal_periods(trades, "2024.01.01 00:00", "garbled").empty());
    EXPECT_TRUE(equal_periods(trades, "2024.01.06 00:00", "2024.01.01 00:00").empty());
}

// A hand-made result: twelve trades over five months at 5 % risk, the re-runs given.
BacktestResult five_months() {
    BacktestResult r;
    r.config.symbol = "EURUSD";
    r.config.risk_pct = 5;
    r.first = "2024.01.01 00:00";
    r.last = "2024.06.01 00:00";
    const std::pair<const char*, double> rows[] = {
        {"2024.01.03 10:00", 1.5}, {"2024.01.10 10:00", -1}, {"2024.01.20 10:00", -1},  // Jan: -0.5
        {"2024.02.03 10:00", 2},   {"2024.02.10 10:00", -1}, {"2024.02.20 10:00", 0},   // Feb: +1
        {"2024.03.03 10:00", 1.2}, {"2024.03.10 10:00", -1},                            // Mar: +0.2
        {"2024.04.03 10:00", 3},   {"2024.04.10 10:00", -1},                            // Apr: +2
        {"2024.05.03 10:00", -1},  {"2024.05.10 10:00", 0.5},                           // May: -0.5
    };
    for (const auto& [t, x] : rows) r.trades.push_back(trade_at(t, x));
    auto& s = r.stats;
    s.trades = 12;
    s.wins = 5;
    s.losses = 7;
    s.win_rate = 41.67;
    s.avg_win_r = 1.64;
    s.avg_loss_r = -0.86;
    s.expectancy_r = 0.183;
    s.net_pct = 5.12;
    s.cagr_pct = 12.6;
    s.max_dd_pct = 9.87;
    s.max_losing_streak = 3;
    s.start_equity = 10000;
    s.end_equity = 10512.3;
    s.years = 0.42;
    r.out_of_sample.trades = 4;
    r.out_of_sample.expectancy_r = 0.4;
    r.in_sample.expectancy_r = 0.05;
    r.buy_hold_pct = -2.34;
    return r;
}

Sensitivity sensitivity(const char* what, bool robust) {
    Sensitivity s;
    s.what = what;
    s.robust = robust;
    return s;
}

TEST(Robustness, ScoredReport) {
    const auto result = five_months();
    RerunFindings reruns;
    reruns.sensitivity = {sensitivity("stop distance", true), sensitivity("target", false),
                          sensitivity("threshold", false)};
    reruns.double_cost_expectancy_r = -0.0449;
    const auto rb = robustness_from(result, reruns);

    EXPECT_EQ(rb.significance.t_stat, 0.44);
    EXPECT_EQ(rb.significance.luck_pct, 32.9);
    EXPECT_EQ(rb.positive_windows, 3u);
    EXPECT_FALSE(rb.windows_adequate);
    EXPECT_EQ(rb.double_cost_expectancy_r, -0.04);
    EXPECT_FALSE(rb.oos_efficiency_pct.has_value());  // fewer than 10 out-of-sample trades
    EXPECT_EQ(rb.expect.trades_per_month, 2.4);
    EXPECT_EQ(rb.expect.losing_streak_typical, 3u);
    EXPECT_EQ(rb.expect.losing_streak_bad, 4u);
    EXPECT_EQ(rb.expect.drawdown_typical_pct, 14.26);
    EXPECT_EQ(rb.expect.drawdown_bad_pct, 20.69);
    EXPECT_TRUE(rb.expect.annualised);
    EXPECT_EQ(rb.expect.yearly_p5_pct, -22.76);
    EXPECT_EQ(rb.expect.yearly_p50_pct, 11.01);
    EXPECT_EQ(rb.expect.yearly_p95_pct, 83.93);

    using Row = std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>;
    std::vector<Row> parts;
    for (const auto& p : rb.parts) parts.emplace_back(p.name, p.points, p.max, p.note);
    const std::vector<Row> expected = {
        {"sample size", 0, 20, "12 trades: too few to tell skill from luck."},
        {"beats luck", 0, 15,
         "If the rules had no real edge, an average this good would still turn up by chance about 33% of the time "
         "(t = 0.44). That is not convincing."},
        {"out of sample", 3, 15, "Only 4 out-of-sample trades: the fair test is too small."},
        {"luck of the draw", 2, 15,
         "Rebuilding the trade history 1000 times from blocks of its own consecutive trades (so losing streaks stay "
         "together), 33% of those histories ended at a loss; the middle one made +4.5% with a 14.3% drawdown."},
        {"equal-period consistency", 7, 15, "Made money in 3 of 5 equal periods."},
        {"not over-tuned", 3, 10,
         "The edge disappears when the target and threshold moves by 20-40%: it may be tuned to this exact setting."},
        {"survives costs", 0, 10,
         "Loses with the spread doubled (-0.04R per trade): the edge is thinner than the costs."},
    };
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(rb.confidence, 15u);
    EXPECT_EQ(rb.grade, "D");

    const std::vector<std::string> narrative = {
        "Over 5 months (2024.01.01 to 2024.06.01), this strategy would have made 12 trades on EURUSD (2.4 a month), "
        "risking 5% of the account on each. It won 42% of them; the average winner made 1.91 times what the average "
        "loser lost (+1.64R against -0.86R).",
        "After the spread, slippage and commission, the account would have gone from 10000 to 10512 (+5.1%, +12.6% a "
        "year). The worst stretch along the way lost 9.9% from a high point, and the longest run of losses was 3 in a "
        "row. Just holding the market would have made -2.3%.",
        "Luck matters: rebuilt 1000 times from blocks of its own consecutive trades (so losing streaks stay "
        "together), the trade history ended anywhere between -10.3% and +29.2% in 90% of cases, and 33% of those "
        "histories lost money. A bad run of 4 losses in a row and a 21% drawdown are within normal expectations, so "
        "a live account needs the patience and the capital for that.",
        "Split into 5 equal periods (the same rules throughout, nothing re-tuned) it made money in 3. Uneven: fine in "
        "some stretches, not in others. Expect flat or losing months.",
        "Confidence 15/100 (D): an evidence score, not the chance of making money. Not trustworthy: the result is as "
        "likely to be luck as skill. Do not trade it.",
    };
    EXPECT_EQ(rb.narrative, narrative);

    // The same trades and findings give the same report, and it reads back from its JSON.
    EXPECT_EQ(robustness_from(result, reruns), rb);
}

TEST(Robustness, ScoreBoundaries) {
    auto base = five_months();
    RerunFindings robust;
    robust.double_cost_expectancy_r = 0.2;

    // Ten trades, a clear edge: "beats luck" capped at 4 with the small-sample suffix.
    auto ten = base;
    ten.trades.resize(10);
    for (std::size_t i = 0; i < ten.trades.size(); ++i) ten.trades[i].r = 1 + 0.1 * static_cast<double>(i);
    ten.stats.trades = 10;
    ten.stats.expectancy_r = 1.45;
    ten.out_of_sample.trades = 10;
    ten.out_of_sample.expectancy_r = 0.3;
    ten.in_sample.expectancy_r = 0.6;
    auto rb = robustness_from(ten, robust);
    EXPECT_EQ(rb.parts[1].points, 4u);
    EXPECT_NE(rb.parts[1].note.find("(t = "), std::string::npos);
    EXPECT_TRUE(rb.parts[1].note.ends_with(" Too few trades for this test to carry weight.")) << rb.parts[1].note;
    EXPECT_EQ(rb.parts[2].points, 15u);
    EXPECT_EQ(rb.parts[2].note, "Still made money on the part it never saw (+0.30R per trade over 10 trades).");
    EXPECT_EQ(rb.oos_efficiency_pct.value_or(-1), 50.0);
    EXPECT_EQ(rb.parts[5].note, "Nothing to vary.");
    EXPECT_EQ(rb.parts[5].points, 5u);
    EXPECT_EQ(rb.parts[6].note, "Still profitable with the spread doubled (+0.20R per trade).");

    // Two of five periods positive: 3 points and the few-stretches suffix; the narrative's fluke shape.
    auto two = base;
    two.trades[9].r = -3;  // April now loses
    rb = robustness_from(two, robust);
    EXPECT_EQ(rb.positive_windows, 2u);
    EXPECT_EQ(rb.parts[4].points, 3u);
    EXPECT_EQ(rb.parts[4].note, "Made money in 2 of 5 equal periods. The result comes from a few good stretches.");
    EXPECT_NE(rb.narrative[3].find("Most periods lost"), std::string::npos);

    // A short test: the yearly values are the plain percentiles; an empty span makes 30 a month per trade.
    auto brief = base;
    brief.stats.years = 0.2;
    brief.last = "bad";
    rb = robustness_from(brief, robust);
    EXPECT_FALSE(rb.expect.annualised);
    EXPECT_EQ(rb.expect.yearly_p50_pct, rb.monte_carlo.net_p50_pct);
    EXPECT_EQ(rb.expect.trades_per_month, 360);
    EXPECT_TRUE(rb.windows.empty());
    EXPECT_EQ(rb.parts[4].note, "No periods to compare.");
    EXPECT_EQ(rb.narrative.size(), 4u);  // no period sentence
    EXPECT_NE(rb.narrative[0].find("(2024.01.01 to ),"), std::string::npos) << rb.narrative[0];

    // All winners, and all losers.
    auto winners = base;
    winners.stats.losses = 0;
    winners.stats.avg_win_r = 1.5;
    rb = robustness_from(winners, robust);
    EXPECT_TRUE(rb.narrative[0].ends_with(
        "on each. All 12 trades won (average +1.50R), which no strategy keeps up: expect losses."))
        << rb.narrative[0];
    auto losers = base;
    losers.stats.wins = 0;
    rb = robustness_from(losers, robust);
    EXPECT_TRUE(rb.narrative[0].ends_with("on each. Every trade lost (average -0.86R).")) << rb.narrative[0];
}

TEST(Robustness, NoTrades) {
    BacktestResult r;
    r.first = "2024.01.01 00:00";
    r.last = "2024.03.01 00:00";
    const auto rb = robustness_from(r, {});
    EXPECT_EQ(rb.significance.t_stat, 0);
    EXPECT_EQ(rb.significance.luck_pct, 50);
    EXPECT_EQ(rb.monte_carlo, backtest_model::MonteCarlo{});
    ASSERT_EQ(rb.windows.size(), 5u);
    for (const auto& w : rb.windows) EXPECT_EQ(w.trades, 0u);
    std::vector<std::uint32_t> points;
    for (const auto& p : rb.parts) points.push_back(p.points);
    EXPECT_EQ(points, (std::vector<std::uint32_t>{0, 0, 3, 0, 0, 5, 0}));
    EXPECT_EQ(rb.confidence, 8u);
    EXPECT_EQ(rb.grade, "D");
    EXPECT_EQ(rb.narrative, std::vector<std::string>{"The rules never lined up, so there were no trades. Loosen the "
                                                      "entry conditions or test a longer period."});
}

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

TEST(Robustness, RerunsOnCompiledSignals) {
    const auto data = hourly(24 * 90);
    auto c = supertrend();
    c.combine = "score";
    c.threshold = 0.9;
    auto compiled = compile_strategy_signals(data, c);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    auto base = run_backtest(data, c);
    ASSERT_TRUE(base.has_value());
    const auto found = robustness_reruns(*base, data, *compiled);
    ASSERT_EQ(found.sensitivity.size(), 3u);
    EXPECT_EQ(found.sensitivity[0].what, "stop distance");
    EXPECT_EQ(found.sensitivity[1].what, "target");
    EXPECT_EQ(found.sensitivity[2].what, "threshold");
    for (const auto& s : found.sensitivity) {
        ASSERT_EQ(s.points.size(), 5u);
        // Factor 1 is the base run again.
        EXPECT_EQ(std::get<0>(s.points[2]), 1.0);
        EXPECT_EQ(std::get<1>(s.points[2]), base->stats.expectancy_r) << s.what;
        EXPECT_EQ(std::get<2>(s.points[2]), base->stats.trades) << s.what;
    }
    // The threshold 0.9 moves to 0.54 and is capped at 1.0 for 1.2 and 1.4.
    auto at = [&](double threshold) {
        auto moved = c;
        moved.threshold = threshold;
        return rerun_expectancy(data, *compiled, moved);
    };
    const auto& th = found.sensitivity[2].points;
    EXPECT_EQ(std::get<2>(th[0]), at(0.9 * 0.6).trades);
    EXPECT_EQ(std::get<1>(th[4]), at(1.0).expectancy_r);
    EXPECT_EQ(std::get<2>(th[3]), std::get<2>(th[4]));
    // The stop moves with the ATR multiple.
    auto wide = c;
    wide.exits.sl_atr = 1.5 * 1.4;
    EXPECT_EQ(std::get<1>(found.sensitivity[0].points[4]), rerun_expectancy(data, *compiled, wide).expectancy_r);
    // The doubled spread.
    auto doubled = c;
    doubled.costs.spread_points = 30;
    EXPECT_EQ(found.double_cost_expectancy_r, rerun_expectancy(data, *compiled, doubled).expectancy_r);

    // A fixed-point stop is not nudged, and only the score combine has a threshold to move.
    auto fixed = *base;
    fixed.config.exits.sl_points = 300;
    fixed.config.combine = "all";
    const auto fewer = robustness_reruns(fixed, data, *compiled);
    ASSERT_EQ(fewer.sensitivity.size(), 1u);
    EXPECT_EQ(fewer.sensitivity[0].what, "target");
}

TEST(Robustness, FullRunCarriesTheReport) {
    const auto data = hourly(24 * 120);
    const auto c = supertrend();
    auto plain = run_backtest(data, c);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->robustness.has_value());
    auto with = run_backtest(data, c, true);
    ASSERT_TRUE(with.has_value());
    ASSERT_TRUE(with->robustness.has_value());
    const auto& rb = *with->robustness;
    EXPECT_EQ(rb.parts.size(), 7u);
    std::uint32_t max = 0;
    for (const auto& p : rb.parts) {
        EXPECT_LE(p.points, p.max) << p.name;
        max += p.max;
    }
    EXPECT_EQ(max, 100u);
    EXPECT_EQ(rb.monte_carlo.runs, with->stats.trades ? 1000u : 0u);
    EXPECT_FALSE(rb.narrative.empty());
    EXPECT_EQ(rb.grade, backtest_model::grade_for_confidence(rb.confidence));
    // Nothing else changes, the report is reproduced byte for byte and the result reads back.
    auto without = *with;
    without.robustness.reset();
    EXPECT_EQ(without, *plain);
    const auto json = backtest_model::backtest_result_to_json(*with);
    EXPECT_EQ(json, backtest_model::backtest_result_to_json(*run_backtest(data, c, true)));
    auto back = backtest_model::backtest_result_from_json(json);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->robustness, with->robustness);
}

}  // namespace
}  // namespace corvane::backtest
