#include "agents/backtest_model/strategy_config.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::backtest_model {
namespace {

// Every text read both ways: straight from text, and parsed to a value first.
struct Both {
    Result<StrategyConfig> text, value;
};
Both read_both(const std::string& t) {
    auto v = parse_json(t);
    return {read_strategy_config(t), v ? strategy_config_from_value(*v) : Result<StrategyConfig>(std::unexpected(v.error()))};
}

TEST(StrategyConfig, ReadsDefaultsAndRefusesByTheReaderRules) {
    const StrategyConfig def = strategy_config_default();
    struct Case {
        std::string text;
        std::string error;  // empty: reads; the text path's sentence (the value path's is its start)
    };
    const Case cases[] = {
        {"{}", ""},
        {"[]", ""},
        {R"({"Name":"x","colour":{"a":[1]}})", ""},
        {R"({"signals":[{}]})", "missing field `id` at line 1 column 14"},
        {R"({"signals":[[]]})", "invalid length 0, expected struct SignalRule with 5 elements at line 1 column 14"},
        {R"({"filters":[{"id":"rsi","line":"main","op":">"}]})", "missing field `value` at line 1 column 47"},
        {R"({"filters":[{"id":"rsi","value":1}]})", "missing field `line` at line 1 column 34"},
        {R"({"fundamentals":[{"minutes":5}]})", "missing field `id` at line 1 column 30"},
        {R"({"threshold":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 16"},
        {R"({"threshold":null})", "invalid type: null, expected f64 at line 1 column 17"},
        {R"({"session_from":7.0})", "invalid type: floating point `7.0`, expected u32 at line 1 column 19"},
        {R"({"session_from":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {R"({"session_from":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
        {R"({"costs":{"triple_swap_day":256}})", "invalid value: integer `256`, expected u8 at line 1 column 31"},
        {R"({"costs":{"triple_swap_day":-1}})", "invalid value: integer `-1`, expected u8 at line 1 column 30"},
        {R"({"exits":"x"})", "invalid type: string \"x\", expected struct Exits at line 1 column 12"},
        {R"("x")", "invalid type: string \"x\", expected struct StrategyConfig at line 1 column 3"},
        {R"({"signals":[{"id":"a","params":{"p":"1"}}]})", "invalid type: string \"1\", expected f64 at line 1 column 39"},
        {R"(["a","b","H1","","",[],"score",0.5,[],[],"both","new_signal",0,0,{},{},1,1000,30,"extra"])",
         "trailing characters at line 1 column 82"},
    };
    for (const auto& c : cases) {
        auto [t, v] = read_both(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(t) << c.text << ": " << t.error().message;
            ASSERT_TRUE(v) << c.text << ": " << v.error().message;
            EXPECT_EQ(*t, def) << c.text;
            EXPECT_EQ(*v, def) << c.text;
            continue;
        }
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error().message, c.error) << c.text;
        ASSERT_FALSE(v) << c.text;
        if (!c.error.starts_with("trailing")) {
            EXPECT_EQ(v.error().message, c.error.substr(0, c.error.find(" at line"))) << c.text;
        }
    }
}

TEST(StrategyConfig, ReadsWhatIsGiven) {
    auto c = read_strategy_config(
        R"({"threshold":1,"session_from":25,"signals":[{"id":"rsi"}],"filters":[{"id":"adx","line":"main","op":">","value":20}],)"
        R"("exits":{"tp_r":2},"costs":{"triple_swap_day":2},"fundamentals":[["no_news",30]]})");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->threshold, 1.0);
    EXPECT_EQ(c->session_from, 25u);
    EXPECT_EQ(c->signals.at(0), (SignalRule{"rsi", {}, 1.0, "", false}));
    EXPECT_EQ(c->filters.at(0).value2, 0.0);
    Exits exits;
    exits.tp_r = 2.0;
    EXPECT_EQ(c->exits, exits);
    EXPECT_EQ(c->costs.triple_swap_day, 2);
    EXPECT_EQ(c->fundamentals.at(0), (Fundamental{"no_news", 30}));

    auto positional = read_strategy_config(R"(["Trend","EURUSD"])");
    ASSERT_TRUE(positional);
    StrategyConfig want;
    want.name = "Trend";
    want.symbol = "EURUSD";
    EXPECT_EQ(*positional, want);

    // A repeated key: refused by the text reader; a parsed value keeps the later one.
    auto twice = read_strategy_config(R"({"name":"a","name":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "duplicate field `name` at line 1 column 18");
    EXPECT_EQ(strategy_config_from_value(*parse_json(R"({"name":"a","name":"b"})"))->name, "b");
    EXPECT_FALSE(read_strategy_config(R"({"signals":[{"id":"a","params":{"p":1,"p":2}}]})"));

    // null for the triple-swap day is absent, and left out when written.
    auto null_day = read_strategy_config(R"({"costs":{"triple_swap_day":null}})");
    ASSERT_TRUE(null_day);
    EXPECT_FALSE(null_day->costs.triple_swap_day);
    EXPECT_EQ(serialize_strategy_config(*null_day).find("triple_swap_day"), std::string::npos);
}

TEST(StrategyConfig, WritesBothForms) {
    EXPECT_EQ(serialize_strategy_config(strategy_config_default()),
              R"({"name":"Custom strategy","symbol":"","timeframe":"H1","from":"","to":"","signals":[],"combine":"score",)"
              R"("threshold":0.5,"filters":[],"fundamentals":[],"direction":"both","entry":"new_signal","session_from":0,)"
              R"("session_to":0,"exits":{"sl_atr":1.5,"atr_period":14,"sl_points":0.0,"tp_r":1.5,"trail_atr":0.0,)"
              R"("breakeven_r":0.0,"exit_on_opposite":true,"max_bars":0},"costs":{"spread_points":15.0,)"
              R"("slippage_points":2.0,"commission_points":0.0,"stop_slippage_points":5.0,"swap_long_points":0.0,)"
              R"("swap_short_points":0.0},"risk_pct":1.0,"start_equity":1000.0,"oos_pct":30.0})");

    StrategyConfig c;
    c.signals.push_back(SignalRule{"ema", {{"fast", 12}, {"Period", 20}, {"atr", 1.5}}, 1.0, "H4", true});
    c.filters.push_back(FilterRule{"rsi", {}, "", "main", "between", 30, 70});
    c.costs.triple_swap_day = 2;
    c.threshold = NAN;
    const std::string text = serialize_strategy_config(c);
    EXPECT_NE(text.find(R"("params":{"Period":20.0,"atr":1.5,"fast":12.0})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("threshold":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("swap_short_points":0.0,"triple_swap_day":2})"), std::string::npos);
    // A non-finite float does not survive a write and read.
    EXPECT_FALSE(read_strategy_config(text));

    c.threshold = 0.65;
    Json v = strategy_config_to_value(c);
    std::string keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys,
              "combine costs direction entry exits filters from fundamentals name oos_pct risk_pct session_from "
              "session_to signals start_equity symbol threshold timeframe to ");
    EXPECT_TRUE(v["exits"]["atr_period"].is_number_unsigned());
    EXPECT_TRUE(v["risk_pct"].is_number_float());
    // Round trips in both key orders.
    EXPECT_EQ(*read_strategy_config(serialize_strategy_config(c)), c);
    EXPECT_EQ(*read_strategy_config(to_json(v)), c);
    EXPECT_EQ(*strategy_config_from_value(v), c);
}

TEST(StrategyConfig, SubRecordReaders) {
    auto signals = deserialize_signal_rules(R"([{"id":"a"},["b",{"p":1},2.0]])");
    ASSERT_TRUE(signals);
    EXPECT_EQ(signals->at(1), (SignalRule{"b", {{"p", 1.0}}, 2.0, "", false}));
    EXPECT_FALSE(deserialize_filter_rules(R"([{"id":"a","line":"l","op":">"}])"));
    EXPECT_EQ(deserialize_fundamentals(R"([{"id":"no_news"}])")->at(0).minutes, 0u);
    EXPECT_EQ(deserialize_exits("{}")->atr_period, 14u);
    EXPECT_EQ(read_costs(R"({"spread_points":3})")->spread_points, 3.0);
}

}  // namespace
}  // namespace corvane::backtest_model
