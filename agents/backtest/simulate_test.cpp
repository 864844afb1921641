#include "agents/backtest/simulate.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::backtest {
namespace {

using backtest_model::StrategyConfig;

struct Ohlc {
    double o, h, l, c;
};

// Hourly bars from Monday 2024.01.01 00:00 (or at `step` seconds apart), 4 digits, one signal with
// the given direction per bar and a flat ATR of 10 points.
struct Fixture {
    BacktestData data;
    CompiledSignals compiled;
    std::vector<std::int8_t> dirs;
    StrategyConfig config;

    Fixture(std::vector<Ohlc> bars, std::vector<std::int8_t> directions, std::int64_t step = 3600,
            std::int64_t start = 1704067200) {
        std::vector<market::Bar> list;
        for (std::size_t i = 0; i < bars.size(); ++i)
            list.push_back({market::format_mt_time(start + static_cast<std::int64_t>(i) * step), bars[i].o, bars[i].h,
                            bars[i].l, bars[i].c, 0});
        data.test = make_bar_series(std::move(list));
        data.digits = 4;
        std::vector<double> values(directions.begin(), directions.end());
        compiled.signals.push_back({values, 1});
        compiled.atr.assign(bars.size(), 0.0010);
        dirs = directions;
        config.costs.spread_points = 2;
        config.costs.slippage_points = 1;
        config.costs.stop_slippage_points = 3;
        config.exits.sl_atr = 1;
        config.exits.tp_r = 2;
        config.exits.exit_on_opposite = false;
        config.risk_pct = 1;
        config.start_equity = 1000;
    }
    SimulationRun run(bool keep_open = false) { return simulate_bars(data, config, compiled, dirs, keep_open); }
};

constexpr Ohlc flat{1.1000, 1.1005, 1.0995, 1.1000};

TEST(Simulation, EntryBarStopAndStopBeforeTarget) {
    // Long decided on bar 0, filled at bar 1's open: 1.1000 + 2 + 1 points = 1.1003, stop 1.0993,
    // target 1.1023. Bar 1 reaches the stop (the gap rule does not apply on the entry bar).
    Fixture f({flat, {1.1000, 1.1004, 1.0990, 1.0995}, flat, flat}, {1, 1, 1, 1});
    auto r = f.run();
    ASSERT_EQ(r.trades.size(), 1u);
    const auto& t = r.trades[0];
    EXPECT_EQ(t.side, "long");
    EXPECT_EQ(t.reason, "stop");
    EXPECT_EQ(t.entry_time, "2024.01.01 01:00");
    EXPECT_EQ(t.exit_time, "2024.01.01 01:00");
    EXPECT_NEAR(t.entry, 1.1003, 1e-12);
    EXPECT_NEAR(t.exit, 1.0990, 1e-12);
    EXPECT_NEAR(t.stop, 1.0993, 1e-12);
    EXPECT_NEAR(t.target, 1.1023, 1e-12);
    EXPECT_NEAR(t.r, -1.3, 1e-9);
    EXPECT_NEAR(t.pnl_pct, -1.3, 1e-9);
    EXPECT_EQ(t.bars, 0u);
    EXPECT_NEAR(t.mae_r, 1.3, 1e-9);
    EXPECT_NEAR(r.realised_equity, 987.0, 1e-9);
    // new_signal: the direction never changes again, so no second entry.
    EXPECT_EQ(r.equity.size(), 4u);
    EXPECT_NEAR(r.equity.back().equity, 987.0, 1e-9);

    // Stop and target in the same bar (bar 2): the stop wins.
    Fixture g({flat, flat, {1.1005, 1.1030, 1.0990, 1.1000}, flat}, {1, 1, 1, 1});
    auto s = g.run();
    ASSERT_EQ(s.trades.size(), 1u);
    EXPECT_EQ(s.trades[0].reason, "stop");
    EXPECT_EQ(s.trades[0].bars, 1u);
}

TEST(Simulation, GapTargetTimeLimitAndEnd) {
    // Bar 2 opens below the stop 1.0993: gap exit at 1.0980 - 3 points even though it trades back.
    Fixture gap({flat, flat, {1.0980, 1.1010, 1.0975, 1.1005}, flat}, {1, 1, 1, 1});
    auto a = gap.run();
    ASSERT_EQ(a.trades.size(), 1u);
    EXPECT_EQ(a.trades[0].reason, "gap through stop");
    EXPECT_NEAR(a.trades[0].exit, 1.0977, 1e-12);

    // Target 1.1023 reached: filled exactly there.
    Fixture target({flat, flat, {1.1005, 1.1025, 1.0999, 1.1020}, flat}, {1, 1, 1, 1});
    auto b = target.run();
    ASSERT_EQ(b.trades.size(), 1u);
    EXPECT_EQ(b.trades[0].reason, "target");
    EXPECT_EQ(b.trades[0].exit, b.trades[0].target);
    EXPECT_NEAR(b.trades[0].r, 2.0, 1e-9);

    // max_bars 1: out at the open after the entry bar, with slippage, bars 1.
    Fixture limit({flat, flat, {1.1010, 1.1012, 1.1001, 1.1008}, flat}, {1, 1, 1, 1});
    limit.config.exits.max_bars = 1;
    auto c = limit.run();
    ASSERT_EQ(c.trades.size(), 1u);
    EXPECT_EQ(c.trades[0].reason, "time limit");
    EXPECT_EQ(c.trades[0].exit_time, "2024.01.01 02:00");
    EXPECT_NEAR(c.trades[0].exit, 1.1009, 1e-12);
    EXPECT_EQ(c.trades[0].bars, 1u);

    // A short still open at the end closes at the last close plus the spread, no slippage.
    Fixture end({flat, flat, flat, {1.1000, 1.1004, 1.0996, 1.0990}}, {-1, -1, -1, -1});
    auto d = end.run();
    ASSERT_EQ(d.trades.size(), 1u);
    EXPECT_EQ(d.trades[0].reason, "end of data");
    EXPECT_NEAR(d.trades[0].entry, 1.0999, 1e-12);
    EXPECT_NEAR(d.trades[0].exit, 1.0992, 1e-12);
    EXPECT_NEAR(d.equity.back().equity, d.realised_equity, 0);
    EXPECT_EQ(d.bars_in_market, 3u);
}

TEST(Simulation, ReversalAtOneOpenAndNewSignalEntries) {
    Fixture f({flat, flat, flat, flat, flat, flat}, {1, 1, -1, -1, 0, -1});
    f.config.exits.exit_on_opposite = true;
    f.config.exits.tp_r = 0;
    auto r = f.run();
    ASSERT_EQ(r.trades.size(), 2u);
    EXPECT_EQ(r.trades[0].reason, "opposite signal");
    EXPECT_EQ(r.trades[0].exit_time, "2024.01.01 03:00");
    EXPECT_NEAR(r.trades[0].exit, 1.0999, 1e-12);
    EXPECT_EQ(r.trades[1].side, "short");
    EXPECT_EQ(r.trades[1].entry_time, "2024.01.01 03:00");
    EXPECT_EQ(r.trades[1].reason, "end of data");
    EXPECT_EQ(r.trades[1].target, 0);

    // Keep-open: the short stays open and the last close's new signal is queued only when flat.
    auto k = f.run(true);
    ASSERT_EQ(k.trades.size(), 1u);
    ASSERT_TRUE(k.open.has_value());
    EXPECT_EQ(k.open->side, "short");
    EXPECT_EQ(k.open->stop_kind, "stop");
    EXPECT_FALSE(k.queued.has_value());
}

TEST(Simulation, SwapNights) {
    // Wednesday 2024.01.03 to Thursday: one triple night; Friday to Monday: one night.
    EXPECT_EQ(swap_nights(19725, 19726, 2), 3);
    EXPECT_EQ(swap_nights(19727, 19730, 2), 1);
    for (std::int64_t d0 = -20; d0 < 20; ++d0)
        for (std::int64_t len = 0; len < 40; ++len) {
            double walked = 0;
            for (std::int64_t d = d0; d < d0 + len; ++d) {
                const std::int64_t w = ((d + 3) % 7 + 7) % 7;
                walked += w >= 5 ? 0 : w == 4 ? 3 : 1;
            }
            EXPECT_EQ(swap_nights(d0, d0 + len, 4), walked) << d0 << " " << len;
        }
    // A long held Wednesday to Thursday at -3 points a night with the default triple day.
    Fixture f({flat, flat, flat, flat}, {1, 1, 1, 1}, 86400, 1704240000);  // from Wednesday 2024.01.03
    f.config.costs.swap_long_points = -3;
    f.config.costs.triple_swap_day = 6;  // out of range: Wednesday
    f.config.exits.max_bars = 1;
    auto r = f.run();
    ASSERT_EQ(r.trades.size(), 1u);
    // Entry Thursday's open, exit Friday's open: Thursday is a plain night.
    EXPECT_NEAR(r.trades[0].r, (-(0.0003 + 0.0001) - 3 * 0.0001) / 0.0010, 1e-9);
}

TEST(Simulation, ShortStopOnAskSessionAndWipeOut) {
    // Short filled at 1.0999, stop 1.1009: a bid high of 1.1007 is an ask of 1.1009.
    Fixture f({flat, flat, {1.1000, 1.1007, 1.0995, 1.1000}, flat}, {-1, -1, -1, -1});
    auto r = f.run();
    ASSERT_EQ(r.trades.size(), 1u);
    EXPECT_EQ(r.trades[0].reason, "stop");
    EXPECT_NEAR(r.trades[0].exit, 1.1012, 1e-12);

    // Sessions 22 to 6: a signal at 21:00 is refused, one at 22:00 taken.
    std::vector<Ohlc> day(26, flat);
    std::vector<std::int8_t> dirs(26, 0);
    dirs[21] = 1;
    dirs[23] = -1;
    Fixture s(day, dirs);
    s.config.session_from = 22;
    s.config.session_to = 6;
    auto t = s.run();
    ASSERT_EQ(t.trades.size(), 1u);
    EXPECT_EQ(t.trades[0].side, "short");

    // A loss of 60 R at 2 % risk takes the equity to 0, not below.
    Fixture w({flat, flat, {1.0400, 1.0405, 1.0390, 1.0400}, flat}, {1, 1, 1, 1});
    w.config.risk_pct = 2;
    auto x = w.run();
    ASSERT_EQ(x.trades.size(), 1u);
    EXPECT_EQ(x.trades[0].pnl_pct, -100);
    EXPECT_EQ(x.realised_equity, 0);

    // No stop distance: no trades.
    Fixture none({flat, flat, flat}, {1, 1, 1});
    none.config.exits.sl_atr = 0;
    EXPECT_TRUE(none.run().trades.empty());
}

}  // namespace
}  // namespace corvane::backtest
