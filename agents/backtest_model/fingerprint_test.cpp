#include "agents/backtest_model/fingerprint.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest_model {
namespace {

Json j(const std::string& text) {
    auto v = parse_json(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Json();
}

std::string diff(const std::string& a, const std::string& b) {
    return text::strings_join(behaviour_diff(j(a), j(b)), ", ");
}

TEST(BehaviourFingerprint, SameBehaviourSameFingerprint) {
    const std::string base = R"({"signals":[{"id":"rsi","params":{"period":14}}],"timeframe":"H1"})";
    const std::string same[] = {
        R"({"name":"Other","symbol":"GBPUSD","from":"2020-01-01","to":"2021-01-01","risk_pct":2,"start_equity":5,"oos_pct":10,)"
        R"("costs":{"spread_points":1},"signals":[{"id":"rsi","params":{"period":14}}],"timeframe":"H1"})",
        R"({"timeframe":"H1","threshold":0.5,"signals":[{"id":"rsi","params":{"period":14.0}}]})",
        "{ \"timeframe\" : \"h1 \", \"signals\" : [ { \"id\" : \"rsi\", \"params\" : { \"period\" : 14 } } ], \"extra\": 1 }",
        R"({"signals":[{"id":"rsi","params":{"period":14}}],"session_from":8,"session_to":8})",
        R"({"signals":[{"id":"rsi","params":{"period":14}}],"session_from":25,"session_to":1})",
    };
    const std::string fp = behaviour_fingerprint(j(base));
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const auto& s : same) {
        EXPECT_EQ(behaviour_fingerprint(j(s)), fp) << s;
        EXPECT_EQ(diff(base, s), "") << s;
    }
    EXPECT_EQ(behaviour_fingerprint(j(R"({"threshold":1})")), behaviour_fingerprint(j(R"({"threshold":1.0})")));
    EXPECT_EQ(behaviour_fingerprint(j(R"({"signals":[{"id":"a","timeframe":"h4"}]})")),
              behaviour_fingerprint(j(R"({"signals":[{"id":"a","timeframe":"H4"}]})")));
    EXPECT_NE(behaviour_fingerprint(j(R"({"signals":[{"id":"rsi"}]})")),
              behaviour_fingerprint(j(R"({"signals":[{"id":"RSI"}]})")));
}

TEST(BehaviourFingerprint, NormalFormAndItsHash) {
    Json v = behaviour_value(j(R"({"session_from":32,"session_to":10,"name":"x"})"));
    EXPECT_EQ(v["session_from"], 8);
    EXPECT_EQ(v["session_to"], 10);
    EXPECT_FALSE(v.contains("name"));
    EXPECT_FALSE(v.contains("costs"));
    EXPECT_EQ(to_json(behaviour_value(j("{}"))),
              R"({"combine":"score","direction":"both","entry":"new_signal","exits":{"atr_period":14,"breakeven_r":0.0,)"
              R"("exit_on_opposite":true,"max_bars":0,"sl_atr":1.5,"sl_points":0.0,"tp_r":1.5,"trail_atr":0.0},)"
              R"("filters":[],"fundamentals":[],"session_from":0,"session_to":0,"signals":[],"threshold":0.5,)"
              R"("timeframe":"H1"})");
    // What cannot be read stays as it is; a value that is not an object is its own behaviour.
    EXPECT_EQ(to_json(behaviour_value(j(R"({"signals":[{}],"name":"n","timeframe":" m5"})"))),
              R"({"signals":[{}],"timeframe":"M5"})");
    EXPECT_EQ(behaviour_fingerprint(Json(nullptr)), records::sha256_hex("null"));
}

TEST(BehaviourFingerprint, DifferencePaths) {
    struct Case {
        std::string a, b, paths;
    };
    const Case cases[] = {
        {R"({"exits":{"sl_atr":1.5}})", R"({"exits":{"sl_atr":2}})", "exits.sl_atr"},
        {R"({"signals":[{"id":"a"}]})", R"({"signals":[{"id":"a"},{"id":"b"}]})", "signals (count)"},
        {R"({"signals":[{"id":"a","params":{"period":5}},{"id":"b"}]})",
         R"({"signals":[{"id":"a","params":{"period":6}},{"id":"b"}]})", "signals[0].params.period"},
        // An unreadable configuration keeps its members and number kinds.
        {R"({"signals":[{"weight":1}],"threshold":1})", R"({"signals":[{"id":"x"}],"threshold":1})",
         "combine, direction, entry, exits, filters, fundamentals, session_from, session_to, signals[0].id, "
         "signals[0].invert, signals[0].params, signals[0].timeframe, signals[0].weight, threshold, timeframe"},
        {"[1]", "2", "config"},
        {"null", "null", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(diff(c.a, c.b), c.paths) << c.a << " / " << c.b;
}

TEST(BehaviourFingerprint, ValueEquality) {
    EXPECT_TRUE(json_value_eq(j("1"), j("1")));
    EXPECT_FALSE(json_value_eq(j("1"), j("1.0")));
    EXPECT_TRUE(json_value_eq(Json(std::int64_t{5}), Json(std::uint64_t{5})));  // storage tags differ, class same
    EXPECT_FALSE(json_value_eq(j("-1"), j("-1.0")));
    EXPECT_TRUE(json_value_eq(j(R"({"a":[1,"x",null,true]})"), j(R"({"a":[1,"x",null,true]})")));
    EXPECT_FALSE(json_value_eq(j(R"({"a":1})"), j(R"({"b":1})")));
    EXPECT_FALSE(json_value_eq(j("[]"), j("{}")));
}

TEST(BehaviourFingerprint, Sha256TextMatchesAKnownVector) {
    EXPECT_EQ(records::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace corvane::backtest_model
