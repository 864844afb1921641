#include "agents/backtest/walk_forward/records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace corvane::backtest {
namespace {

const std::string kConfig = backtest_model::serialize_strategy_config(backtest_model::strategy_config_default());
const std::string kSide = R"({"trades":2,"win_rate":50.0,"expectancy_r":0.25,"net_r":0.5,"profit_factor":1.5})";
const std::string kTrade =
    R"({"side":"long","entry_time":"2024.01.02 10:00","exit_time":"2024.01.02 14:00","entry":1.1,"exit":1.102,)"
    R"("stop":1.098,"target":1.103,"r":1.0,"pnl_pct":1.0,"bars":4,"reason":"target","mfe_r":1.2,"mae_r":-0.3})";

// Every key in declared order, nulls written.
std::string result_fixture() {
    const std::string spec = R"({"config":)" + kConfig +
                             R"(,"axes":[{"target":"exits.sl_atr","values":[1.0,1.5,2.0]}],"objective":"net_r",)"
                             R"("min_trades":10,"mode":"rolling","windows":2,"train_segments":3,"embargo_bars":5,)"
                             R"("holdout_pct":20.0})";
    const std::string window1 = R"({"index":1,"train_from":"2024.01.01 00:00","train_to":"2024.03.01 00:00",)"
                                R"("test_from":"2024.03.01 05:00","test_to":"2024.04.01 00:00","chosen":[1.5],)"
                                R"("train_score":0.75,"train_trades":12,"excluded_open":1,"eligible":3,"test":)" +
                                kSide + R"(,"note":""})";
    const std::string window2 = R"({"index":2,"train_from":"2024.02.01 00:00","train_to":"2024.04.01 00:00",)"
                                R"("test_from":"2024.04.01 05:00","test_to":"2024.05.01 00:00","chosen":null,)"
                                R"("train_score":null,"train_trades":0,"excluded_open":0,"eligible":0,"test":)"
                                R"({"trades":0,"win_rate":0.0,"expectancy_r":0.0,"net_r":0.0,"profit_factor":0.0})"
                                R"(,"note":"no setting had 10 training trades"})";
    return R"({"spec":)" + spec + R"(,"windows":[)" + window1 + "," + window2 + R"(],"oos":)" + kSide +
           R"(,"oos_trades":[)" + kTrade + R"(],"oos_net_pct":1.0,"oos_max_dd_pct":0.5,)"
           R"("oos_equity":[["2024.01.02 14:00",1010.0]],"oos_score":0.5,"changes":0,"distinct":1,)"
           R"("hindsight":{"values":[2.0],"score":0.9,"trades":20,"expectancy_r":0.3},)"
           R"("grid":[{"values":[1.0],"trades":18,"expectancy_r":0.1,"sharpe":0.4,"config":)" +
           kConfig +
           R"(}],"span_from":"2024.01.01 00:00","span_to":"2024.05.01 00:00","holdout_from":"2024.05.01 00:00",)"
           R"("holdout_to":"2024.06.01 00:00","warnings":["few trades"],"verdict":"Holds up out of sample.",)"
           R"("sim_version":2,"data_hash":")" +
           std::string(64, 'a') + R"("})";
}

TEST(WfRecords, ResultRoundTripsByteForByte) {
    const std::string text = result_fixture();
    auto r = parse_wf_result(text);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->spec.objective, "net_r");
    ASSERT_EQ(r->windows.size(), 2u);
    EXPECT_FALSE(r->windows[1].chosen.has_value());
    EXPECT_FALSE(r->windows[1].train_score.has_value());
    EXPECT_EQ(write_wf_result(*r), text);
    // White space after the value is fine; a second value is not.
    EXPECT_TRUE(parse_wf_result(text + " \n").has_value());
    auto two = parse_wf_result(text + " {}");
    ASSERT_FALSE(two.has_value());
    EXPECT_TRUE(two.error().message.starts_with("trailing characters")) << two.error().message;
}

TEST(WfRecords, ResultOptionalAndRequiredKeys) {
    Json j = Json::parse(result_fixture());
    for (const char* k : {"hindsight", "oos_score", "holdout_from", "holdout_to"}) j.erase(k);
    auto r = parse_wf_result(j.dump());
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_FALSE(r->hindsight || r->oos_score || r->holdout_from || r->holdout_to);
    for (const char* k : {"data_hash", "sim_version"}) {
        Json m = Json::parse(result_fixture());
        m.erase(k);
        auto e = parse_wf_result(m.dump());
        ASSERT_FALSE(e.has_value());
        EXPECT_TRUE(e.error().message.starts_with(std::string("missing field `") + k + "`")) << e.error().message;
    }
    Json nulled = Json::parse(result_fixture());
    nulled["oos_net_pct"] = nullptr;
    EXPECT_FALSE(parse_wf_result(nulled.dump()).has_value());
}

TEST(WfRecords, SpecDefaultsAndChecks) {
    auto d = read_wf_spec("{}");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, wf_spec_defaults());
    EXPECT_TRUE(d->axes.empty());
    EXPECT_EQ(d->objective, "expectancy_r");
    EXPECT_EQ(d->min_trades, 10u);
    EXPECT_EQ(d->mode, "rolling");
    EXPECT_EQ(d->windows, 4u);
    EXPECT_EQ(d->train_segments, 3u);
    EXPECT_EQ(d->embargo_bars, 5u);
    EXPECT_EQ(d->holdout_pct, 20.0);
    EXPECT_EQ(d->config, backtest_model::strategy_config_default());
    EXPECT_NE(write_wf_spec(*d).find(R"("holdout_pct":20.0})"), std::string::npos);

    auto axes = read_wf_spec(R"({"axes":[{"target":"risk_pct","values":[0.5,1]}],"colour":"blue"})");
    ASSERT_TRUE(axes.has_value());
    EXPECT_EQ(axes->axes.at(0).values, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(axes->windows, 4u);

    struct Case {
        const char* text;
        const char* error;
    } refused[] = {
        {R"({"min_trades":10.5})", "invalid type: floating point `10.5`, expected u32"},
        {R"({"min_trades":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"windows":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"windows":4,"windows":5})", "duplicate field `windows`"},
        {R"({"axes":[{"target":"risk_pct"}]})", "missing field `values`"},
        {R"({"axes":[{"target":"risk_pct","values":["1"]}]})", "invalid type: string \"1\", expected f64"},
        {R"({"holdout_pct":null})", "invalid type: null, expected f64"},
    };
    for (const auto& c : refused) {
        auto r = read_wf_spec(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_TRUE(r.error().message.starts_with(c.error)) << c.text << ": " << r.error().message;
        EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos);
    }
}

TEST(WfRecords, HoldoutWritesNonFiniteAsNullAndRoundTrips) {
    Holdout h;
    h.from = "2024.05.01 00:00";
    h.to = "2024.06.01 00:00";
    h.chosen = std::vector<double>{1.5};
    h.train_score = 0.5;
    h.train_trades = 11;
    h.net_pct = 2.5;
    h.max_dd_pct = std::numeric_limits<double>::infinity();
    const std::string text = write_holdout(h);
    EXPECT_NE(text.find(R"("max_dd_pct":null)"), std::string::npos) << text;
    EXPECT_FALSE(read_holdout(text).has_value());  // a required number may not be null
    h.max_dd_pct = 1.25;
    auto back = read_holdout(write_holdout(h));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, h);
}

}  // namespace
}  // namespace corvane::backtest
