#include "core/settings/risk_limits.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::settings {
namespace {

TEST(RiskLimitsRead, EmptyObjectAndEmptyArrayGiveTheDefaults) {
    for (const char* text : {"{}", "[]", " \n{ }\n"}) {
        auto r = read_risk_limits(text);
        ASSERT_TRUE(r) << text << ": " << r.error().message;
        EXPECT_EQ(*r, RiskLimits{});
    }
    RiskLimits d;
    EXPECT_FALSE(d.trading_halted);
    EXPECT_TRUE(d.weekend_half_size && d.drawdown_ladder && d.loss_streak_pause && d.require_stop_loss);
    EXPECT_EQ(d.max_open_positions, 5u);
    EXPECT_TRUE(halted_default_limits().trading_halted);
}

TEST(RiskLimitsRead, ReadsEveryKeyIgnoresUnknownAndMismatchedCase) {
    auto r = read_risk_limits(R"({"max_lots": 2, "Max_Lots": "x", "max-total-lots": 9,
        "foo": {"deep": [1, [2, {"x": null}]]}, "day_reset_hour": 30,
        "sessions": [{"days": [1, 2, 0, 8], "start": "08:00", "end": "17:00"}, [[5], "a", "b"]]})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->max_lots, 2.0);
    EXPECT_EQ(r->max_total_lots, 3.0);
    EXPECT_EQ(r->day_reset_hour, 30u);
    ASSERT_EQ(r->sessions.size(), 2u);
    EXPECT_EQ(r->sessions[0], (Session{{1, 2, 0, 8}, "08:00", "17:00"}));
    EXPECT_EQ(r->sessions[1], (Session{{5}, "a", "b"}));
}

TEST(RiskLimitsRead, ArrayFormSetsKeysInOrder) {
    auto r = read_risk_limits("[true, 0.25, false]");
    ASSERT_TRUE(r) << r.error().message;
    RiskLimits want;
    want.trading_halted = true;
    want.max_lots = 0.25;
    want.require_stop_loss = false;
    EXPECT_EQ(*r, want);

    std::string long_array = "[";
    for (int i = 0; i < 26; ++i) long_array += i ? ",false" : "false";
    long_array += "]";
    EXPECT_FALSE(read_risk_limits(long_array));
}

struct Case {
    const char* text;
    const char* message;
};

TEST(RiskLimitsRead, TextPathMessagesCarryThePosition) {
    const Case cases[] = {
        {R"({"max_open_positions": 5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 26"},
        {R"({"max_open_positions": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"max_open_positions": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"trading_halted": null})", "invalid type: null, expected a boolean at line 1 column 23"},
        {R"({"trading_halted": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
        {R"({"trading_halted": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 25"},
        {"{\"max_lots\": 1,\n  \"max_lots\": 2}", "duplicate field `max_lots` at line 2 column 12"},
        {R"({"max_lots": "1"})", "invalid type: string \"1\", expected f64 at line 1 column 16"},
        {"null", "invalid type: null, expected struct RiskLimits at line 1 column 4"},
        {"7", "invalid type: integer `7`, expected struct RiskLimits at line 1 column 1"},
        {R"({"sessions": [{"days": [1], "start": "08:00"}]})", "missing field `end` at line 1 column 45"},
        {R"({"sessions": [[[1], "08:00"]]})", "invalid length 2, expected struct Session with 3 elements at line 1 column 28"},
        {R"({"sessions": {}})", "invalid type: map, expected a sequence at line 1 column 14"},
        {R"({"max_lots": 1} x)", "trailing characters at line 1 column 17"},
        {R"({"max_lots": 1,})", "trailing comma at line 1 column 16"},
        {R"({"max_lots": 1)", "EOF while parsing an object at line 1 column 14"},
        {R"({"max_lots" 1})", "expected `:` at line 1 column 13"},
        {R"({max_lots: 1})", "key must be a string at line 1 column 2"},
        {"[true, 1.0, true, 1.0, 5, 2, 3.0, 3.0, false, 10, 0, [], 0.5, 10.0, false, 10.0, 30.0, 5.0, 2.0, true, true, true, 10.0, 0.0, 0.0, 1]",
         "trailing characters at line 1 column 132"},
        {"[true, 1.0, true, 1.0, 5, 2, 3.0, 3.0, false, 10, 0, [], 0.5, 10.0, false, 10.0, 30.0, 5.0, 2.0, true, true, true, 10.0, 0.0, 0.0,]",
         "trailing comma at line 1 column 131"},
        {R"({"foo": [1, }])", "expected value at line 1 column 13"},
        {R"({"max_lots": 1e999})", "number out of range at line 1 column 18"},
    };
    for (const auto& c : cases) {
        auto r = read_risk_limits(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

TEST(RiskLimitsRead, ValuePathHasTheSameRulesWithoutPosition) {
    auto v = parse_json(R"({"max_lots": 2, "max_open_positions": 5.0})");
    ASSERT_TRUE(v);
    auto r = read_risk_limits_value(*v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid type: floating point `5.0`, expected u32");

    auto arr = parse_json("[true, 1.0, true, 1.0, 5, 2, 3.0, 3.0, false, 10, 0, [], 0.5, 10.0, false, 10.0, 30.0, 5.0, 2.0, true, true, true, 10.0, 0.0, 0.0, 1]");
    ASSERT_TRUE(arr);
    auto r2 = read_risk_limits_value(*arr);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message, "invalid length 26, expected fewer elements in array");

    auto session = read_session_value(Json::parse(R"({"days": [1], "end": "x"})"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "missing field `start`");
}

TEST(RiskLimitsWrite, WritesEveryKeyInOrderAndReadsBack) {
    RiskLimits l;
    l.sessions.push_back({{1, 2, 3}, "08:00", "12:30"});
    std::string text = risk_limits_to_text(l);
    EXPECT_EQ(text.rfind(R"({"trading_halted":false,"max_lots":1.0,"require_stop_loss":true,)", 0), 0u);
    EXPECT_NE(text.find(R"("sessions":[{"days":[1,2,3],"start":"08:00","end":"12:30"}],"default_risk_pct":0.5)"),
              std::string::npos);
    auto back = read_risk_limits(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, l);
    EXPECT_EQ(risk_limits_to_value(l)["max_open_positions"], 5);

    RiskLimits nan;
    nan.max_lots = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(risk_limits_to_text(nan).find(R"("max_lots":null)"), std::string::npos);
}

}  // namespace
}  // namespace corvane::settings
