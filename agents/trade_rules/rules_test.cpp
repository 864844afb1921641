#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agents/trade_rules/exits.hpp"
#include "agents/trade_rules/rules.hpp"

namespace corvane::trade_rules {
namespace {

Rules with(void (*edit)(Rules&)) {
    Rules r;
    edit(r);
    return r;
}

TEST(TradeRules, ValidationTakesTheFirstFailingCheckInOrder) {
    struct Case {
        Rules rules;
        const char* want;  // "" = passes
    };
    const Case cases[] = {
        {Rules{}, ""},
        {with([](Rules& r) { r.be_at = 0; }), "breakeven must trigger above 0 and at most 20 R"},
        {with([](Rules& r) { r.be_at = 0; r.breakeven = false; }), ""},
        {with([](Rules& r) { r.be_unit = BeUnit::Points; r.be_at = 100001; }),
         "breakeven must trigger above 0 and at most 100000 points"},
        {with([](Rules& r) { r.be_buffer_points = -0.0; }), ""},
        {with([](Rules& r) { r.be_buffer_points = 10001; }), "the breakeven buffer must be 0-10,000 points"},
        {with([](Rules& r) { r.trail_from_r = std::numeric_limits<double>::quiet_NaN(); }), "trailing must start at 0-20 R"},
        // With the trail off its own fields are not looked at.
        {with([](Rules& r) { r.trail_tf = "h1"; r.trail_atr = 0; }), ""},
        {with([](Rules& r) { r.trail = Trail::Atr; r.trail_tf = "h1"; r.trail_atr = 0; }),
         "the ATR trail must be 0.1-20 ATRs"},
        {with([](Rules& r) { r.trail = Trail::Atr; r.atr_period = 1; }), "the ATR period must be 2-200 bars"},
        {with([](Rules& r) { r.trail = Trail::Atr; r.trail_tf = "h1"; }),
         "the trailing timeframe must be one of M1, M5, M15, M30, H1, H4, D1, W1"},
        {with([](Rules& r) { r.trail = Trail::Points; r.trail_points = 0.5; }), "the points trail must be 1-100,000 points"},
        {with([](Rules& r) { r.trail = Trail::Swing; r.trail_bars = 101; }), "the swing trail must look back 2-100 bars"},
        {with([](Rules& r) { r.partial1_pct = 100; r.partial1_r = 1; }), "partial close 1 must be at 0-20 R and close 0-99%"},
        {with([](Rules& r) { r.partial1_pct = 10; }), "partial close 1 needs a level above 0 R"},
        {with([](Rules& r) { r.partial2_pct = 30; r.partial2_r = 2; }), "set the first partial close before the second"},
        {with([](Rules& r) { r.partial1_pct = 30; r.partial1_r = 2; r.partial2_pct = 30; r.partial2_r = 2; }),
         "the second partial close must be further out than the first"},
        {with([](Rules& r) { r.partial1_pct = 50; r.partial1_r = 1; r.partial2_pct = 50; r.partial2_r = 2; }),
         "the two partial closes must leave part of the trade open (together under 100%)"},
        {with([](Rules& r) { r.be_after_partial = true; }), "breakeven after the partial close needs a partial close"},
        {with([](Rules& r) { r.time_stop_hours = 721; }), "the time stop must be 0-720 hours and -5 to 20 R"},
        {with([](Rules& r) { r.time_stop_r = -5.5; }), "the time stop must be 0-720 hours and -5 to 20 R"},
    };
    for (const auto& c : cases) {
        auto v = validate_rules(c.rules);
        EXPECT_EQ(v ? std::string() : v.error().message, c.want) << rules_json_text(c.rules);
    }
}

TEST(TradeRules, JsonFormKeepsFieldOrderAndShortNumbers) {
    Rules r;
    EXPECT_EQ(rules_json_text(r),
              R"({"breakeven":true,"be_at":1,"be_unit":"r","be_buffer_points":0,"trail":"off","trail_from_r":1,)"
              R"("trail_atr":2,"trail_points":200,"trail_bars":5,"trail_tf":"H1","partial1_r":0,"partial1_pct":0,)"
              R"("partial2_r":0,"partial2_pct":0,"be_after_partial":false,"time_stop_hours":0,"time_stop_r":0.5})");
    r.atr_period = 20;
    r.trail = Trail::Swing;
    auto back = rules_from_text(rules_json_text(r));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, r);
    EXPECT_NE(rules_json_text(r).find(R"("atr_period":20)"), std::string::npos);
    // The built-in "Standard" text reads with the defaults for its missing keys.
    auto standard = rules_from_text(
        R"({"breakeven":true,"be_at":1,"be_unit":"r","be_buffer_points":10,"trail":"atr","trail_from_r":2,"trail_atr":2,"trail_tf":"H1","partial1_r":2,"partial1_pct":50,"be_after_partial":true,"x":[1]})");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->atr_period, 14);
    EXPECT_EQ(plan_text(*standard), "BE at 1R \u00b7 close 50% at 2R \u00b7 then BE \u00b7 2\u00d7ATR H1 trail from 2R");
    EXPECT_EQ(rules_from_text(R"({"trail":"Off"})").error().message,
              "unknown variant `Off`, expected one of `off`, `atr`, `points`, `swing` at line 1 column 14");
    EXPECT_EQ(rules_from_text(R"({"be_at":1,"be_at":2})").error().message, "duplicate field `be_at` at line 1 column 18");
}

TEST(TradeRules, PlanTextAndTrimmedNumbers) {
    EXPECT_EQ(format_trimmed_number(1.5), "1.5");
    EXPECT_EQ(format_trimmed_number(2), "2");
    EXPECT_EQ(format_trimmed_number(200), "200");
    EXPECT_EQ(format_trimmed_number(0.333), "0.33");
    EXPECT_EQ(plan_text(Rules{}), "BE at 1R");
    EXPECT_EQ(plan_text(with([](Rules& r) { r.breakeven = false; })), "does nothing");
    EXPECT_EQ(plan_text(with([](Rules& r) {
                  r.be_unit = BeUnit::Points;
                  r.be_at = 150;
                  r.partial1_pct = 30;
                  r.partial1_r = 1.5;
                  r.partial2_pct = 20.5;
                  r.partial2_r = 3;
                  r.trail = Trail::Atr;
                  r.atr_period = 20;
                  r.trail_from_r = 0;
                  r.time_stop_hours = 24;
                  r.time_stop_r = -0.25;
              })),
              "BE at 150 points \u00b7 close 30% at 1.5R \u00b7 20.5% at 3R \u00b7 2\u00d7ATR(20) H1 trail \u00b7 "
              "close after 24h below -0.25R");
    EXPECT_EQ(trail_method_text(with([](Rules& r) { r.trail = Trail::Swing; r.trail_tf = "H4"; })), "5-bar H4 swing");
    EXPECT_EQ(trail_method_text(with([](Rules& r) { r.trail = Trail::Points; })), "200-point");
}

TEST(TradeRules, RulesFromAStrategysOwnExits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* tf;
        double trail_atr, breakeven_r;
        std::uint32_t period;
        bool some;
        Trail trail;
        double want_atr;
        const char* want_tf;
        bool be;
        double be_at;
        std::int32_t want_period;
    };
    const Case cases[] = {
        {"h4 ", 0.05, 0, 14, true, Trail::Atr, 0.1, "H4", false, 1, 14},
        {"H1", 35, 0, 14, true, Trail::Atr, 20, "H1", false, 1, 14},
        {"MN1", 2, 1, 14, true, Trail::Off, 2, "H1", true, 1, 14},
        {"H1", 2, 0, 14, true, Trail::Atr, 2, "H1", false, 1, 14},
        {"H1", 0, 30, 14, true, Trail::Off, 2, "H1", true, 20, 14},
        {"H1", 2, 0, 1, true, Trail::Atr, 2, "H1", false, 1, 2},
        {"H1", 2, 0, 500, true, Trail::Atr, 2, "H1", false, 1, 200},
        {"H1", 0, 0, 14, false, Trail::Off, 0, "", false, 0, 0},
        {"H1", -1, 0, 14, false, Trail::Off, 0, "", false, 0, 0},
        {"H1", inf, 0, 14, false, Trail::Off, 0, "", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = rules_from_strategy_exits(c.tf, c.trail_atr, c.breakeven_r, c.period);
        ASSERT_EQ(r.has_value(), c.some) << c.tf << " " << c.trail_atr;
        if (!r) continue;
        EXPECT_EQ(r->trail, c.trail);
        EXPECT_EQ(r->trail_atr, c.want_atr);
        EXPECT_EQ(r->trail_tf, c.want_tf);
        EXPECT_EQ(r->breakeven, c.be);
        EXPECT_EQ(r->be_at, c.be_at);
        EXPECT_EQ(r->atr_period, c.want_period);
        EXPECT_EQ(r->trail_from_r, 0);
        EXPECT_EQ(r->be_buffer_points, 0);
    }
}

}  // namespace
}  // namespace corvane::trade_rules
