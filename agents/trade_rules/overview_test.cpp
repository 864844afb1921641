#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/trade_rules/overview.hpp"

namespace corvane::trade_rules {
namespace {

Rules standard() {
    return *rules_from_text(
        R"({"breakeven":true,"be_at":1,"be_unit":"r","be_buffer_points":10,"trail":"atr","trail_from_r":2,"trail_atr":2,"trail_tf":"H1","partial1_r":2,"partial1_pct":50,"be_after_partial":true})");
}

RuleTrade buy(double sl) {
    RuleTrade t;
    t.ticket = 1;
    t.preset_id = 1;
    t.seen = true;
    t.side = "BUY";
    t.open_price = 1.08;
    t.point = 0.00001;
    t.initial_sl = sl;
    return t;
}

TEST(TradeRulesOverview, NextStepsFollowLevelsInPrices) {
    struct Case {
        const char* what;
        RuleTrade row;
        Rules rules;
        const char* next;
        const char* detail;  // nullptr: null
    };
    Rules be_points;
    be_points.be_unit = BeUnit::Points;
    be_points.be_at = 50;
    be_points.partial1_pct = 50;
    be_points.partial1_r = 0.5;
    Rules trail_now = standard();
    trail_now.trail_from_r = 0;
    trail_now.time_stop_hours = 12;
    Rules time_only;
    time_only.breakeven = false;
    time_only.time_stop_hours = 8;
    time_only.time_stop_r = 0.25;
    Rules timed = standard();
    timed.time_stop_hours = 48;
    RuleTrade sell_no_stop = buy(0);
    sell_no_stop.side = "SELL";
    RuleTrade be_p1_done = buy(1.078);
    be_p1_done.be_done = be_p1_done.p1_done = true;
    RuleTrade all_done = buy(1.078);
    all_done.be_done = all_done.p1_done = all_done.trail_on = true;
    RuleTrade unseen = buy(1.078);
    unseen.seen = false;
    RuleTrade no_preset = buy(1.078);
    no_preset.preset_id = 404;
    const Case cases[] = {
        {"standard, nothing done", buy(1.078), standard(), "Stop to breakeven at 1.08200 (+1R)",
         "When the price reaches 1.08200 (+1R), the stop moves to 1.08010 (entry + 10 points)."},
        {"breakeven and partial done", be_p1_done, standard(), "Trail 2\u00d7ATR H1 from 1.08400 (+2R)",
         "From 1.08400 (+2R) the stop follows the price (2\u00d7ATR H1); it only ever tightens."},
        {"sell without a stop", sell_no_stop, Rules{}, "Breakeven waits for a stop loss",
         "Breakeven at +1R: it needs a stop loss to measure R; it starts once the trade has one."},
        {"points breakeven without a stop comes first", buy(0), be_points, "Stop to breakeven at 1.08050 (+50 points)",
         "When the price reaches 1.08050 (+50 points), the stop moves to 1.08000 (the entry)."},
        {"trailing at once, time stop pending", all_done, trail_now, "Trailing 2\u00d7ATR H1",
         "The stop follows the price (2\u00d7ATR H1) and only ever tightens."},
        {"only a time stop", buy(1.078), time_only, "Close after 8h if under +0.25R",
         "The trade is closed if it is still under +0.25R after 8 hours."},
        {"everything done", all_done, Rules{}, "Nothing left to do",
         "Every step of the preset is done: the rest runs to its stop or target."},
        {"time stop appended", buy(1.078), timed, "Stop to breakeven at 1.08200 (+1R)",
         "When the price reaches 1.08200 (+1R), the stop moves to 1.08010 (entry + 10 points). Time stop: closed if "
         "still under +0.5R after 48 hours."},
        {"unseen", unseen, standard(), "Starts within a minute", nullptr},
    };
    for (const auto& c : cases) {
        const std::vector<Preset> presets = {Preset{1, "P", c.rules, plan_text(c.rules)}};
        auto o = overview_trade(c.row, presets);
        EXPECT_EQ(o.next.value_or("<null>"), c.next) << c.what;
        EXPECT_EQ(o.next_detail.value_or("<null>"), c.detail ? c.detail : "<null>") << c.what;
    }
    auto gone = overview_trade(no_preset, {Preset{1, "P", standard(), ""}});
    EXPECT_FALSE(gone.next || gone.next_detail);
    // Equal levels keep the order of collection: partial 1 before trailing, both at 2R.
    RuleTrade be_done = buy(1.078);
    be_done.be_done = true;
    EXPECT_EQ(*overview_trade(be_done, {Preset{1, "P", standard(), ""}}).next, "Close 50% at 1.08400 (+2R)");
    EXPECT_EQ(*overview_trade(be_done, {Preset{1, "P", standard(), ""}}).next_detail,
              "When the price reaches 1.08400 (+2R), 50% of the original size is closed, then the stop to breakeven.");
}

TEST(TradeRulesOverview, PriceDigitsFromThePoint) {
    EXPECT_EQ(price_digits(0), 5);
    EXPECT_EQ(price_digits(0.5), 0);
    EXPECT_EQ(price_digits(0.0000000000001), 10);
    EXPECT_EQ(price_digits(0.001), 3);
    EXPECT_EQ(price_digits(10), 0);
}

class TradeRulesOverviewDb : public records::testing::HistoryDbTest {};

TEST_F(TradeRulesOverviewDb, BuildsFromTheDatabaseWithOwnExitTickets) {
    run("INSERT INTO proposals (created_at, kind, symbol, side, ticket, confidence, rationale, expires_at, status, model, "
        "rule_id) VALUES (1, 'open', 'EURUSD', 'BUY', 30, 'high', '', 0, 'executed', 'rule: x (code)', NULL), "
        "(1, 'open', 'EURUSD', 'BUY', 10, 'high', '', 0, 'executed', 'lead', 4), "
        "(1, 'open', 'EURUSD', 'BUY', 20, 'high', '', 0, 'executed', 'trend desk (code)', NULL), "
        "(1, 'open', 'EURUSD', 'BUY', 40, 'high', '', 0, 'executed', 'other (code)', NULL), "
        "(1, 'open', 'EURUSD', 'BUY', 50, 'high', '', 0, 'pending', 'rule: y', 3)");
    run("INSERT INTO trade_rule_trades (ticket, preset_id, picked_by, first_seen_ms) VALUES (5, 1, 'you', 1)");
    auto ov = build_trade_rules_overview(shared(), 20261105);
    EXPECT_EQ(ov.own_exit_tickets, (std::vector<std::int64_t>{10, 20, 30}));
    const std::string json = overview_json(ov);
    EXPECT_TRUE(json.starts_with(R"({"settings":{"enabled":false,"default_manual":null,"default_auto":null},"presets":[{"id":2,"name":"Breakeven only")"))
        << json;
    EXPECT_NE(json.find(R"("trades":[{"ticket":5,"preset_id":1,"picked_by":"you","seen":false,"initial_sl":0.0,"progress":{"be_done":false,"p1_done":false,"p2_done":false,"time_done":false,"trail_on":false},"next":"Starts within a minute","next_detail":null,"last_action":null}])"),
              std::string::npos)
        << json;
    EXPECT_TRUE(json.ends_with(R"("desk_magic":20261105,"own_exit_tickets":[10,20,30]})")) << json;
}

}  // namespace
}  // namespace corvane::trade_rules
