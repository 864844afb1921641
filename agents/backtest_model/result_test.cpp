#include "agents/backtest_model/result.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace corvane::backtest_model {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream f(std::string(CORVANE_TESTDATA_DIR) + "/agents/backtest_model/testdata/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(BacktestResult, CurrentResultRewritesByteIdentical) {
    const std::string text = fixture("result_current.json");
    auto r = backtest_result_from_json(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(backtest_result_to_json(*r), text);
    ASSERT_TRUE(r->robustness);
    EXPECT_EQ(r->robustness->sensitivity.at(0).points.at(2), (SensitivityPoint{1.4, 0.3, 45u}));
    EXPECT_EQ(r->costs->gross_equity.at(1), (EquityPair{"2024.03.05 14:00", 1006.2}));
    EXPECT_FALSE(r->overfit->psr);
    EXPECT_EQ(r->config.costs.triple_swap_day, 2);
    // The value path (the web UI's save request) reads the same record.
    auto v = backtest_result_from_value(*parse_json(text));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, *r);
    EXPECT_EQ(*backtest_result_from_value(backtest_result_to_value(*r)), *r);
    EXPECT_FALSE(first_non_finite_path(*r));
}

TEST(BacktestResult, LegacyResultReadsWithDefaults) {
    auto r = backtest_result_from_json(fixture("result_legacy.json"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->straddle_trades, 0u);
    EXPECT_FALSE(r->robustness || r->costs || r->provenance || r->overfit || r->data_hash);
    EXPECT_TRUE(r->assumptions.empty());
    EXPECT_EQ(r->daily, DailyMoments{});
    EXPECT_EQ(r->sim_version, 0u);
    EXPECT_EQ(r->config.name, "Old");
    const std::string out = backtest_result_to_json(*r);
    const char* keys[] = {"config", "stats", "longs", "shorts", "in_sample", "out_of_sample", "split_time",
                          "straddle_trades", "equity", "monthly", "trades", "bars_tested", "first", "last",
                          "buy_hold_pct", "warnings", "verdict", "robustness", "costs", "provenance", "assumptions",
                          "daily", "overfit", "sim_version", "data_hash"};
    std::size_t at = 0;
    for (const char* k : keys) {
        auto p = out.find(std::string(",\"") + k + "\":", at);
        if (at == 0) p = out.find(std::string("{\"") + k + "\":");
        ASSERT_NE(p, std::string::npos) << k;
        at = p + 1;
    }
    EXPECT_TRUE(out.ends_with(
        R"("verdict":"No edge: the average trade loses after costs.","robustness":null,"costs":null,"provenance":null,)"
        R"("assumptions":[],"daily":{"n":0,"mean":0.0,"sd":0.0,"skew":0.0,"kurt":0.0},"overfit":null,"sim_version":0,)"
        R"("data_hash":null})"))
        << out;
}

TEST(BacktestResult, RefusesByTheReaderRules) {
    auto unreadable = backtest_result_from_json(fixture("result_unreadable.json"));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "missing field `verdict` at line 17 column 1");

    const std::string current = fixture("result_current.json");
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = current;
        auto p = t.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        return t.replace(p, from.size(), to);
    };
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {with(R"("sharpe":0.0,)", R"("sharpe":null,)"), "invalid type: null, expected f64"},
        {with(R"("sim_version":2)", R"("sim_version":-2)"), "invalid value: integer `-2`, expected u32"},
        {with(R"("straddle_trades":0)", R"("straddle_trades":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {with(R"("bars":9,)", R"("bars":3.0,)"), "invalid type: floating point `3.0`, expected u32"},
        {with(R"(,"mae_r":0.2})", "}"), "missing field `mae_r`"},
        {with(R"("verdict":"Inc)", R"("verdict":"x","verdict":"Inc)"), "duplicate field `verdict`"},
        {with(R"(,"luck_pct":1.2)", R"(,"luck_pct":1.2,"luck_pct":1.2)"), "duplicate field `luck_pct`"},
        {with(R"([0.6,0.1,40])", R"([0.6,0.1])"), "invalid length 2, expected a tuple of size 3"},
        {with(R"([0.6,0.1,40])", R"([0.6,0.1,40,1])"), "trailing characters"},
        {with(R"("longs":{"trades":1,"win_rate":100.0,"expectancy_r":1.5,"net_r":1.5,"profit_factor":99.0})",
              R"("longs":[1,2,3])"),
         "invalid length 3, expected struct SideStats with 5 elements"},
        {current + " x", "trailing characters"},
        {with(R"("provenance":{)", R"("provenance":"none","x":{)"), "invalid type: string \"none\", expected struct Provenance"},
    };
    for (const auto& c : cases) {
        auto r = backtest_result_from_json(c.text);
        ASSERT_FALSE(r) << c.error;
        EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message << " / " << c.error;
        EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos) << r.error().message;
    }
}

TEST(BacktestResult, OptionalMembersAndArrayForm) {
    const std::string current = fixture("result_current.json");
    // A Monte Carlo summary without its two later keys; a robustness report without its two.
    std::string t = current;
    t.replace(t.find(R"(,"max_loss_hit_pct":7.5,"without_best":[[1,0.12],[3,-0.02]])"),
              std::string(R"(,"max_loss_hit_pct":7.5,"without_best":[[1,0.12],[3,-0.02]])").size(), "");
    t.replace(t.find(R"("oos_efficiency_pct":null,"windows_adequate":false,)"),
              std::string(R"("oos_efficiency_pct":null,"windows_adequate":false,)").size(), "");
    auto r = backtest_result_from_json(t);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->robustness->monte_carlo.max_loss_hit_pct, 0.0);
    EXPECT_TRUE(r->robustness->monte_carlo.without_best.empty());
    EXPECT_NE(backtest_result_to_json(*r).find(R"("max_loss_hit_pct":0.0,"without_best":[]})"), std::string::npos);

    // The array form: the values from robustness on may be left off.
    Json v = *parse_json(current);
    Json arr = Json::array();
    for (const char* k : {"config", "stats", "longs", "shorts", "in_sample", "out_of_sample", "split_time",
                          "straddle_trades", "equity", "monthly", "trades", "bars_tested", "first", "last",
                          "buy_hold_pct", "warnings", "verdict"})
        arr.push_back(v[k]);
    auto positional = backtest_result_from_json(to_json(arr));
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(positional->verdict, "Inconclusive: too few trades to tell.");
    arr.erase(arr.size() - 1);
    EXPECT_FALSE(backtest_result_from_json(to_json(arr)));
    // Cut before a required value, even though an optional one comes first.
    Json short_arr = Json::array();
    for (std::size_t i = 0; i < 7; ++i) short_arr.push_back(arr[i]);
    auto cut = backtest_result_from_value(short_arr);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "invalid length 7, expected struct BacktestResult with 25 elements");
}

TEST(BacktestResult, NonFinitePathAndSummary) {
    auto r = *backtest_result_from_json(fixture("result_current.json"));
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        void (*spoil)(BacktestResult&, double);
        std::string path;
    };
    const Case cases[] = {
        {[](BacktestResult& x, double v) { x.stats.sharpe = v; }, "stats.sharpe"},
        {[](BacktestResult& x, double v) { x.trades[1].r = v; }, "trades[1].r"},
        {[](BacktestResult& x, double v) { std::get<1>(x.equity[2]) = v; }, "equity[2][1]"},
        {[](BacktestResult& x, double v) { std::get<0>(x.robustness->sensitivity[0].points[1]) = v; },
         "robustness.sensitivity[0].points[1][0]"},
        {[](BacktestResult& x, double v) { x.config.threshold = v; }, "config.threshold"},
        {[](BacktestResult& x, double v) { x.overfit->psr = v; }, "overfit.psr"},
    };
    for (const auto& c : cases) {
        for (double bad : {nan, inf}) {
            BacktestResult x = r;
            c.spoil(x, bad);
            EXPECT_EQ(first_non_finite_path(x).value_or("-"), c.path);
        }
    }
    // The earlier of two in written order.
    BacktestResult two = r;
    two.trades[0].mae_r = nan;
    two.stats.years = nan;
    EXPECT_EQ(first_non_finite_path(two).value_or("-"), "stats.years");

    EXPECT_EQ(backtest_summary_json(r),
              R"({"oos":{"expectancy_r":-1.05,"net_r":-1.05,"profit_factor":0.0,"trades":1,"win_rate":0.0},)"
              R"("stats":{"avg_bars":7.5,"avg_loss_r":-1.05,"avg_win_r":1.5,"best_r":1.5,"cagr_pct":0.0,)"
              R"("end_equity":1004.3,"expectancy_r":0.225,"exposure_pct":12.5,"losses":1,"max_dd_pct":1.05,)"
              R"("max_losing_streak":1,"net_pct":0.43,"net_r":0.45,"profit_factor":1.43,"sharpe":0.0,"sortino":0.0,)"
              R"("start_equity":1000.0,"trades":2,"win_rate":50.0,"wins":1,"worst_r":-1.05,"years":0.01},)"
              R"("verdict":"Inconclusive: too few trades to tell."})");
    r.stats.sharpe = nan;
    EXPECT_NE(backtest_summary_json(r).find(R"("sharpe":null)"), std::string::npos);
}

TEST(BacktestResult, SplitMomentAndEquityThinning) {
    EXPECT_EQ(split_moment(0, 1000, 30), 700);
    EXPECT_EQ(split_moment(0, 1000, -5), 1000);
    EXPECT_EQ(split_moment(0, 1000, 95), 99);  // clamped to 90: 0.1 x 1000 is 99.99999999999997 in floats
    EXPECT_EQ(split_moment(100, 103, 50), 101);  // the fraction of a second dropped
    EXPECT_TRUE(equity_keep_indexes(0).empty());
    EXPECT_EQ(equity_keep_indexes(1), std::vector<std::size_t>{0});
    EXPECT_EQ(equity_keep_indexes(1599).size(), 1599u);
    auto k = equity_keep_indexes(2400);
    ASSERT_EQ(k.size(), 801u);
    EXPECT_EQ(k[1], 3u);
    EXPECT_EQ(k[799], 2397u);
    EXPECT_EQ(k[800], 2399u);
    EXPECT_EQ(equity_keep_indexes(1600).size(), 801u);  // step 2: 0 .. 1598, then 1599
}

}  // namespace
}  // namespace corvane::backtest_model
