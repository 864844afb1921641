#include "agents/backtest/walk_forward/runner.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agents/backtest/run.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/bars.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::Trade;

WfSpec spec_of(std::vector<Axis> axes) {
    WfSpec s = wf_spec_defaults();
    s.config.symbol = "XAUUSD";
    backtest_model::SignalRule sig;
    sig.id = "supertrend";
    s.config.signals = {sig};
    s.axes = std::move(axes);
    return s;
}

TEST(WalkForwardSpec, ChecksInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::function<void(WfSpec&)> change;
        std::string refusal;
    } cases[] = {
        {[](WfSpec& s) { s.axes.clear(); }, "choose one or two settings to vary"},
        {[](WfSpec& s) { s.axes = {{"a", {1}}, {"b", {1}}, {"c", {1}}}; }, "choose one or two settings to vary"},
        {[](WfSpec& s) { s.axes[0].values.clear(); }, "give at least one value for exits.tp_r"},
        {[&](WfSpec& s) { s.axes[0].values = {1, nan}; }, "a value for exits.tp_r isn't a number"},
        {[](WfSpec& s) { s.axes[0].target = "colour"; }, "cannot vary colour"},
        {[](WfSpec& s) { s.axes.push_back({"exits.tp_r", {2}}); }, "choose two different settings"},
        {[](WfSpec& s) { s.axes = {{"exits.tp_r", std::vector<double>(41, 1.0)}}; },
         "41 combinations: at most 40. Use fewer values."},
        {[](WfSpec& s) { s.objective = "sharpe"; }, "unknown objective sharpe"},
        {[](WfSpec& s) { s.mode = "anchored"; }, "the windows are rolling or expanding"},
        {[](WfSpec& s) { s.windows = 1; }, "use 2 to 12 test windows"},
        {[](WfSpec& s) { s.windows = 13; }, "use 2 to 12 test windows"},
        {[](WfSpec& s) { s.train_segments = 0; }, "training is 1 to 10 window lengths"},
        {[](WfSpec& s) { s.train_segments = 11; }, "training is 1 to 10 window lengths"},
        {[](WfSpec& s) { s.embargo_bars = 501; }, "the gap is at most 500 bars"},
        {[](WfSpec& s) { s.holdout_pct = 40.5; }, "the final holdout is 0 to 40% of the period"},
        {[&](WfSpec& s) { s.holdout_pct = nan; }, "the final holdout is 0 to 40% of the period"},
        {[](WfSpec& s) { s.axes = {{"exits.tp_r", std::vector<double>(8, 1.0)}, {"exits.sl_atr", {1, 2, 3, 4, 5}}}; },
         ""},
        {[](WfSpec& s) { s.holdout_pct = 40; s.embargo_bars = 500; s.windows = 12; s.train_segments = 10; }, ""},
    };
    for (const auto& c : cases) {
        auto s = spec_of({{"exits.tp_r", {1, 1.5}}});
        c.change(s);
        auto checked = check_wf_spec(s);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.refusal);
    }
}

TEST(WalkForwardSpec, CombinationsScoresAndLabels) {
    auto combos = wf_combinations({{"a", {1, 2}}, {"b", {10, 20, 30}}});
    ASSERT_EQ(combos.size(), 6u);
    EXPECT_EQ(combos[1], (std::vector<double>{1, 20}));
    EXPECT_EQ(combos[3], (std::vector<double>{2, 10}));
    const std::vector<double> wins{1, 2}, mixed{2, -1, 1}, none{};
    EXPECT_EQ(objective_score("profit_factor", wins), 99.0);
    EXPECT_EQ(objective_score("profit_factor", std::vector<double>{0, 0}), 0.0);
    EXPECT_EQ(objective_score("profit_factor", mixed), 3.0);
    EXPECT_EQ(objective_score("net_r", mixed), 2.0);
    EXPECT_NEAR(*objective_score("expectancy_r", mixed), 2.0 / 3, 1e-12);
    EXPECT_FALSE(objective_score("net_r", none).has_value());
    EXPECT_EQ(objective_label("profit_factor"), "Profit factor");
    EXPECT_EQ(objective_label("other"), "Average R per trade");
    EXPECT_EQ(setting_text({{"exits.tp_r", {}}, {"risk_pct", {}}}, {1.5, 2}), "exits.tp_r = 1.5, risk_pct = 2");
    std::vector<Trade> two(2);
    two[0].exit_time = "a";
    two[0].pnl_pct = 10;
    two[1].exit_time = "b";
    two[1].pnl_pct = -50;
    auto eq = trade_equity_curve(two, 0);
    EXPECT_EQ(eq.net_pct, -45);
    EXPECT_EQ(eq.max_dd_pct, 50);
    EXPECT_EQ(eq.points[0], (EquityPair{"a", 1.1}));
}

Trade trade(std::string in, std::string out, double r) {
    Trade t;
    t.entry_time = std::move(in);
    t.exit_time = std::move(out);
    t.r = r;
    return t;
}

TEST(WalkForwardChoice, TiesEligibilityAndOpenTrades) {
    auto spec = spec_of({{"exits.tp_r", {1, 2, 3}}});
    spec.objective = "net_r";
    spec.min_trades = 2;
    const auto t = [](int h) { return market::format_mt_time(1704067200 + h * 3600); };
    std::vector<std::vector<Trade>> trades = {
        {trade(t(0), t(1), 1), trade(t(2), t(3), 1)},                          // 2 closed, score 2
        {trade(t(0), t(1), 1), trade(t(2), t(3), 1 + 1e-13)},                  // ties within 1e-12: earlier wins
        {trade(t(0), t(1), 5), trade(t(2), t(20), 5), trade(t(4), t(5), -1)},  // one open at the cutoff
    };
    auto c = choose_setting(spec, trades, 1704067200, 1704067200 + 10 * 3600);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->index, 2u);
    EXPECT_EQ(c->closed, 2u);
    EXPECT_EQ(c->excluded, 1u);
    EXPECT_EQ(c->eligible, 3u);
    trades[2][0].r = -5;
    c = choose_setting(spec, trades, 1704067200, 1704067200 + 10 * 3600);
    EXPECT_EQ(c->index, 0u);
    spec.min_trades = 3;
    EXPECT_FALSE(choose_setting(spec, trades, 1704067200, 1704067200 + 10 * 3600).has_value());
    spec.min_trades = 0;  // counts as 1
    EXPECT_EQ(choose_setting(spec, trades, 1704067200, 1704067200 + 2 * 3600)->eligible, 3u);
}

BacktestData hourly(std::size_t n) {
    BacktestData d;
    d.test = make_bar_series(indicators::testing::make_bars(n));
    d.digits = 2;
    return d;
}

TEST(WalkForwardRun, SegmentsWindowsAndHoldout) {
    const auto data = hourly(24 * 200);
    auto spec = spec_of({{"exits.tp_r", {1, 2}}});
    spec.windows = 2;
    spec.train_segments = 1;
    spec.embargo_bars = 0;
    spec.holdout_pct = 0;
    spec.min_trades = 1;
    auto run = run_walk_forward(spec, data);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    const auto& r = run->result;
    const std::int64_t t0 = 1704067200, end = t0 + 24 * 200 * 3600;
    const std::int64_t unit = (end - t0) / 3;
    ASSERT_EQ(r.windows.size(), 2u);
    EXPECT_EQ(r.windows[0].train_from, market::format_mt_time(t0));
    EXPECT_EQ(r.windows[0].test_to, market::format_mt_time(t0 + 2 * unit));
    EXPECT_EQ(r.windows[1].test_to, market::format_mt_time(end));  // the last window takes the remainder
    EXPECT_EQ(r.span_to, market::format_mt_time(end));
    EXPECT_FALSE(run->holdout.has_value());
    EXPECT_FALSE(r.holdout_from.has_value());
    EXPECT_EQ(r.grid.size(), 2u);
    EXPECT_EQ(r.sim_version, 2u);
    EXPECT_EQ(r.data_hash, backtest_data_hash(data, "H1"));
    EXPECT_TRUE(r.verdict.starts_with("Out of sample, stitched over ") || r.verdict.starts_with("No out-of-sample"))
        << r.verdict;
    for (std::size_t i = 1; i < r.oos_trades.size(); ++i)
        EXPECT_LE(r.oos_trades[i - 1].entry_time, r.oos_trades[i].entry_time);

    spec.holdout_pct = 20;
    spec.mode = "expanding";
    auto held = run_walk_forward(spec, data);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(held->holdout.has_value());
    EXPECT_EQ(held->result.holdout_from, held->holdout->from);
    EXPECT_EQ(held->holdout->to, market::format_mt_time(end));
    EXPECT_EQ(held->result.span_to, market::format_mt_time(t0 + static_cast<std::int64_t>(0.8 * (end - t0))));
    for (const auto& t : held->holdout->trades) EXPECT_GE(t.entry_time, held->holdout->from);

    spec.config.from = "2030.01.01";
    EXPECT_EQ(run_walk_forward(spec, data).error().message,
              "no bars from the From date: download more history or move the From date back");
    spec.config.from = "";
    spec.windows = 12;
    spec.train_segments = 10;
    spec.embargo_bars = 500;
    EXPECT_EQ(run_walk_forward(spec, data).error().message,
              "the period is too short for this many windows: use fewer windows, a shorter training length, or more "
              "history");
    std::stop_source stop;
    stop.request_stop();
    spec = spec_of({{"exits.tp_r", {1, 2}}});
    EXPECT_EQ(run_walk_forward(spec, data, stop.get_token()).error().message, "the walk-forward was stopped");
}

class WalkForwardStore : public records::testing::HistoryDbTest {};

TEST_F(WalkForwardStore, InsertIsKeptAndRevealsAreAllOrNothing) {
    const auto data = hourly(24 * 120);
    auto spec = spec_of({{"exits.tp_r", {1, 2}}});
    spec.windows = 2;
    spec.train_segments = 2;
    spec.min_trades = 1;
    auto run = run_walk_forward(spec, data);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    auto g = shared().lock();
    auto id = insert_walk_forward(g.db(), run->result, run->holdout, 55);
    ASSERT_TRUE(id.has_value()) << id.error().message;
    auto back = g->query_text("SELECT result FROM walk_forwards WHERE id = ?1", *id);
    EXPECT_EQ(parse_wf_result(**back), run->result);
    EXPECT_EQ(g->query_int("SELECT holdout_from_t FROM walk_forwards")->value_or(0),
              *market::parse_mt_time(run->holdout->from));
    auto update = g->exec("UPDATE walk_forwards SET name = 'x'");
    ASSERT_FALSE(update);
    EXPECT_NE(update.error().message.find("a walk-forward never changes"), std::string::npos);

    auto broken = run->result;
    broken.oos_net_pct = std::numeric_limits<double>::infinity();
    EXPECT_EQ(insert_walk_forward(g.db(), broken, std::nullopt, 1).error().message,
              "This result can't be stored: oos_net_pct isn't a finite number; check the price history for damaged "
              "bars.");

    ASSERT_TRUE(g->exec("CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON holdout_views WHEN NEW.symbol = 'BAD' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
    EXPECT_FALSE(record_holdout_views(g.db(), "portfolio", 3, {"EURUSD", "BAD"}, "H1", 1, 2, 9));
    EXPECT_EQ(g->query_int("SELECT count(*) FROM holdout_views")->value_or(-1), 0);
    ASSERT_TRUE(record_holdout_views(g.db(), "portfolio", 3, {"EURUSD", "GBPUSD", "XAUUSD"}, "H1", 1, 2, 9));
    ASSERT_TRUE(record_holdout_views(g.db(), "walk_forward", *id, {"XAUUSD"}, "H1", 1, 2, 10));
    EXPECT_EQ(g->query_int("SELECT count(*) FROM holdout_views WHERE viewed_ms = 9")->value_or(-1), 3);
    EXPECT_EQ(g->query_int("SELECT count(*) FROM holdout_views")->value_or(-1), 4);
    EXPECT_TRUE(record_holdout_views(g.db(), "walk_forward", *id, {}, "H1", 1, 2, 10));
}

}  // namespace
}  // namespace corvane::backtest
