// The engine's loop against the plain reference loop on seeded random strategies and price series
// with weekends, gaps and Sunday bars (every other round the generated history of the fixtures).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/market/resample.hpp"
#include "tools/fixtures/bar_fixture.hpp"
#include "tools/ref_sim/ref_sim.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::StrategyConfig;

std::vector<market::Bar> random_hourly(std::mt19937_64& rng, std::size_t n, int digits) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<market::Bar> out;
    std::int64_t t = 1704067200;  // Monday
    double price = 1.1;
    const double scale = std::pow(10.0, digits);
    while (out.size() < n) {
        t += 3600;
        const std::int64_t wd = ((t / 86400 + 3) % 7);
        if (wd == 5 || (wd == 6 && u(rng) < 0.95)) continue;       // weekends, a few Sunday bars
        if (u(rng) < 0.01) t += 3600 * static_cast<std::int64_t>(1 + u(rng) * 60);  // gaps
        const double open = u(rng) < 0.05 ? price + (u(rng) - 0.5) * 0.01 : price;  // opening jumps
        const double close = open + (u(rng) - 0.5) * 0.004;
        const double high = std::max(open, close) + u(rng) * 0.002;
        const double low = std::min(open, close) - u(rng) * 0.002;
        auto q = [&](double v) { return std::round(v * scale) / scale; };
        out.push_back({market::format_mt_time(t), q(open), q(high), q(low), q(close), std::floor(u(rng) * 100)});
        price = q(close);
    }
    return out;
}

StrategyConfig random_config(std::mt19937_64& rng, const std::vector<market::Bar>& bars) {
    std::uniform_real_distribution<double> u(0, 1);
    auto pick = [&](std::initializer_list<const char*> xs) {
        return std::string(*(xs.begin() + static_cast<std::size_t>(u(rng) * xs.size())));
    };
    StrategyConfig c;
    c.timeframe = "H1";
    const int signals = 1 + static_cast<int>(u(rng) * 3);
    for (int k = 0; k < signals; ++k) {
        backtest_model::SignalRule r;
        r.id = pick({"ema", "supertrend", "rsi", "macd", "donchian", "bollinger"});
        r.weight = u(rng) < 0.1 ? 0 : 0.5 + u(rng);
        r.invert = u(rng) < 0.2;
        if (u(rng) < 0.3) r.timeframe = "H4";
        c.signals.push_back(r);
    }
    if (u(rng) < 0.3) {
        backtest_model::FilterRule f;
        f.id = "rsi";
        f.line = "rsi";
        f.op = pick({">", "<", "between"});
        f.value = 30 + u(rng) * 40;
        f.value2 = 20 + u(rng) * 60;
        c.filters.push_back(f);
    }
    c.combine = pick({"all", "majority", "score"});
    c.threshold = u(rng) * 0.8;
    c.direction = pick({"both", "long", "short"});
    c.entry = pick({"new_signal", "while_true"});
    if (u(rng) < 0.3) {
        c.session_from = static_cast<std::uint32_t>(u(rng) * 30);
        c.session_to = static_cast<std::uint32_t>(u(rng) * 30);
    }
    auto& e = c.exits;
    e.sl_atr = u(rng) < 0.1 ? 0 : 0.5 + u(rng) * 2;
    e.atr_period = 2 + static_cast<std::uint32_t>(u(rng) * 20);
    e.sl_points = u(rng) < 0.2 ? 10 + u(rng) * 50 : 0;
    e.tp_r = u(rng) < 0.2 ? 0 : u(rng) * 4;
    e.trail_atr = u(rng) < 0.4 ? u(rng) * 3 : 0;
    e.breakeven_r = u(rng) < 0.4 ? u(rng) * 2 : 0;
    e.exit_on_opposite = u(rng) < 0.6;
    e.max_bars = u(rng) < 0.3 ? static_cast<std::uint32_t>(u(rng) * 30) : 0;
    auto& k = c.costs;
    k.spread_points = u(rng) * 30;
    k.slippage_points = u(rng) * 5;
    k.commission_points = u(rng) * 10;
    k.stop_slippage_points = u(rng) < 0.3 ? 0 : u(rng) * 10;
    k.swap_long_points = (u(rng) - 0.6) * 10;
    k.swap_short_points = (u(rng) - 0.4) * 10;
    if (u(rng) < 0.5) k.triple_swap_day = static_cast<std::uint8_t>(u(rng) * 7);
    c.risk_pct = u(rng) < 0.05 ? 100 : 0.5 + u(rng) * 3;
    if (u(rng) < 0.4) c.from = bars[bars.size() / 3].time;
    return c;
}

void expect_close(double a, double b, const std::string& what) {
    if (std::isnan(a) && std::isnan(b)) return;
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << what;
}

TEST(SimulationProperty, MatchesTheReferenceLoop) {
    std::mt19937_64 rng(20241217);
    std::size_t total_trades = 0;
    for (int round = 0; round < 60; ++round) {
        const int digits = round % 3 == 0 ? 3 : 5;
        BacktestData data;
        data.digits = digits;
        if (round % 2 == 0) {
            data.test = make_bar_series(random_hourly(rng, 600, digits));
        } else {
            fixtures::GenBarsOptions g;
            g.bars = 600;
            g.seed = static_cast<std::uint64_t>(round);
            g.digits = static_cast<std::uint32_t>(digits);
            g.gaps = true;
            g.sunday_bars = round % 4 == 1;
            data.test = make_bar_series(fixtures::gen_bars(g));
        }
        data.extra["H4"] = make_bar_series(market::resample_bars(data.test.bars, 14400));
        auto config = random_config(rng, data.test.bars);
        auto compiled = compile_strategy_signals(data, config);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
        const auto dirs = combined_directions(*compiled, config);
        for (bool keep_open : {false, true}) {
            const auto got = simulate_bars(data, config, *compiled, dirs, keep_open);
            const auto want = ref_sim::simulate(data, config, *compiled, keep_open);
            const std::string at = "round " + std::to_string(round) + (keep_open ? " keep-open" : "");
            ASSERT_EQ(got.trades.size(), want.trades.size()) << at;
            for (std::size_t k = 0; k < got.trades.size(); ++k) {
                const auto& g = got.trades[k];
                const auto& w = want.trades[k];
                const std::string tk = at + " trade " + std::to_string(k);
                EXPECT_EQ(g.side, w.side) << tk;
                EXPECT_EQ(g.entry_time, w.entry_time) << tk;
                EXPECT_EQ(g.exit_time, w.exit_time) << tk;
                EXPECT_EQ(g.reason, w.reason) << tk;
                EXPECT_EQ(g.bars, w.bars) << tk;
                expect_close(g.entry, w.entry, tk + " entry");
                expect_close(g.exit, w.exit, tk + " exit");
                expect_close(g.stop, w.stop, tk + " stop");
                expect_close(g.target, w.target, tk + " target");
                expect_close(g.r, w.r, tk + " r");
                expect_close(g.pnl_pct, w.pnl_pct, tk + " pnl");
                expect_close(g.mfe_r, w.mfe_r, tk + " mfe");
                expect_close(g.mae_r, w.mae_r, tk + " mae");
            }
            ASSERT_EQ(got.equity.size(), want.equity.size()) << at;
            for (std::size_t k = 0; k < got.equity.size(); ++k) {
                EXPECT_EQ(got.equity[k].t, want.equity[k].first) << at;
                expect_close(got.equity[k].equity, want.equity[k].second, at + " equity " + std::to_string(k));
            }
            expect_close(got.realised_equity, want.equity_now, at + " realised");
            ASSERT_EQ(got.open.has_value(), want.open.has_value()) << at;
            if (got.open) {
                EXPECT_EQ(got.open->side, want.open->side) << at;
                EXPECT_EQ(got.open->entry_time, want.open->entry_time) << at;
                EXPECT_EQ(got.open->stop_kind, want.open->stop_kind) << at;
                EXPECT_EQ(got.open->exit_next_open, want.open->exit_next_open) << at;
                EXPECT_EQ(got.open->bars, want.open->bars) << at;
                expect_close(got.open->stop, want.open->stop, at + " open stop");
                expect_close(got.open->open_r, want.open->open_r, at + " open r");
                expect_close(got.open->mfe_r, want.open->mfe_r, at + " open mfe");
            }
            ASSERT_EQ(got.queued.has_value(), want.queued.has_value()) << at;
            if (got.queued) {
                EXPECT_EQ(got.queued->side, want.queued->side) << at;
                EXPECT_EQ(got.queued->decided_at, want.queued->decided_at) << at;
                expect_close(got.queued->stop_dist, want.queued->stop_dist, at + " queued");
            }
            total_trades += got.trades.size();
        }
    }
    EXPECT_GT(total_trades, 500u);  // the random strategies trade enough to exercise the rules
}

}  // namespace
}  // namespace corvane::backtest
