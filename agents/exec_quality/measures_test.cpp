#include "agents/exec_quality/measures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::exec_quality {
namespace {

constexpr std::int64_t kMonday = 1'704'067'200'000;  // 2024-01-01 00:00 UTC
constexpr std::int64_t kHour = 3'600'000;

performance::TradeRow trade(std::string side, double open, double close, double profit) {
    performance::TradeRow t;
    t.id = 300;
    t.account_id = 7;
    t.ticket = 55;
    t.symbol = "EURUSD";
    t.side = std::move(side);
    t.lots = 0.10;
    t.open_price = open;
    t.close_price = close;
    t.profit = profit;
    t.open_ms = kMonday + 9 * kHour;
    t.close_ms = kMonday + 15 * kHour;
    return t;
}

struct Fixture {
    ExecIndex index;
    records::TradeStrategyLinks links;
    trade_filter::TradeFilterContext clock;
    performance::ProposalModels models;
    CloseOrders closes;
    Fixture() { index.symbol_digits["EURUSD"] = 4; }
    TradeExecution measure(const performance::TradeRow& t, std::string_view source = "manual") const {
        return measure_trade_execution(t, source, index, links, clock, models, closes);
    }
    void request(double requested, double lots, std::int64_t sent_ms, std::string kind = "close") {
        index.exit_requests_by_ticket[55].push_back(ExitRequest{std::nullopt, std::move(kind), lots, requested,
                                                                std::nullopt, sent_ms});
    }
};

TEST(MeasureTradeExecution, ExitByRequestStopTargetAndOther) {
    Fixture f;
    const auto close_ms = trade("BUY", 1.0, 1.0, 0).close_ms;
    f.request(1.1000, 0.10, close_ms - 1000);
    auto buy = f.measure(trade("BUY", 1.0950, 1.0998, 48));
    EXPECT_EQ(buy.exit_kind, "close");
    EXPECT_EQ(buy.exit_slip, 2.0);
    EXPECT_EQ(buy.exit_level, 1.1000);
    EXPECT_EQ(buy.exit_level_source, "price_read");
    auto sell = f.measure(trade("SELL", 1.1050, 1.0998, 52));
    EXPECT_EQ(sell.exit_slip, -2.0);

    // Lots within 0.005 match; 0.11 does not (then nothing else applies: "other").
    auto near = trade("BUY", 1.0950, 1.0998, 48);
    near.lots = 0.104;
    EXPECT_EQ(f.measure(near).exit_kind, "close");
    near.lots = 0.11;
    EXPECT_EQ(f.measure(near).exit_kind, "other");

    // Two matching requests and no known offset: neither is used.
    f.request(1.1001, 0.10, close_ms - 500, "partial");
    EXPECT_EQ(f.measure(trade("BUY", 1.0950, 1.0998, 48)).exit_kind, "other");
    // With an offset the nearest is used.
    f.clock.broker_offset_s = 0;
    auto nearest = f.measure(trade("BUY", 1.0950, 1.0998, 48));
    EXPECT_EQ(nearest.exit_kind, "partial");
    EXPECT_EQ(nearest.exit_slip, 3.0);
    f.index.exit_requests_by_ticket.clear();
    f.clock.broker_offset_s.reset();

    // Stops: a SELL stopped at 1.2000.
    auto stop = trade("SELL", 1.1950, 1.2003, -53);
    stop.sl = 1.2000;
    auto s = f.measure(stop);
    EXPECT_EQ(s.exit_kind, "stop");
    EXPECT_EQ(s.stop_slip, 3.0);
    EXPECT_EQ(s.exit_level_source, "stop_level");
    stop.close_price = 1.19997;
    s = f.measure(stop);
    EXPECT_EQ(s.exit_kind, "stop");
    EXPECT_EQ(s.exit_slip, 0.0);
    stop.close_price = 1.1990;
    EXPECT_EQ(f.measure(stop).exit_kind, "other");

    // A BUY target at 1.3000 filled at 1.3002.
    auto target = trade("BUY", 1.2900, 1.3002, 102);
    target.tp = 1.3000;
    auto t = f.measure(target);
    EXPECT_EQ(t.exit_kind, "target");
    EXPECT_EQ(t.exit_slip, -2.0);
    target.close_price = 1.29999;  // short of the target: 0, never -0
    t = f.measure(target);
    EXPECT_EQ(t.exit_kind, "target");
    EXPECT_FALSE(std::signbit(*t.exit_slip));

    // "other", with the app's close order of the ticket saying how it closed.
    f.closes[55].push_back(CloseOrder{close_ms, true});
    EXPECT_EQ(f.measure(trade("BUY", 1.0950, 1.0998, 48)).exit_kind, "partial");
}

TEST(MeasureTradeExecution, SpreadsSlippageAndMoney) {
    Fixture f;
    // Measured entry spread without an offset: the exit spread is the entry's.
    f.index.fills_by_ticket[55].push_back(FillRow{7, 12.0, 1.5, 0.00015});
    auto x = f.measure(trade("BUY", 1.1000, 1.1010, 10));  // 10 points for 10: 1 a point
    EXPECT_EQ(x.spread_source, "measured");
    EXPECT_EQ(x.entry_spread, 12.0);
    EXPECT_EQ(x.exit_spread, 12.0);
    EXPECT_EQ(x.exit_spread_source, "estimated");
    EXPECT_EQ(x.entry_slip, 1.5);
    EXPECT_EQ(x.money_per_point, 1.0);
    EXPECT_EQ(x.spread_cost, 12.0);
    EXPECT_EQ(x.slippage_cost, 1.5);
    EXPECT_EQ(x.order_type, "app_market");
    EXPECT_FALSE(x.session.has_value());
    EXPECT_EQ(x.costs, 13.5);
    EXPECT_EQ(x.net, 10.0);
    EXPECT_EQ(x.gross, 23.5);
    EXPECT_FALSE(x.money_missing);

    // Profit against the move: no money per point, so no money costs and money_missing.
    auto swapped = trade("BUY", 1.1000, 1.1010, -3);
    swapped.swap = -2;
    x = f.measure(swapped);
    EXPECT_FALSE(x.money_per_point.has_value());
    EXPECT_FALSE(x.spread_cost.has_value());
    EXPECT_FALSE(x.slippage_cost.has_value());
    EXPECT_TRUE(x.money_missing);
    EXPECT_EQ(x.costs, 2.0);

    // Estimates: with an offset, from the samples of the hour (3 samples needed).
    f.index.fills_by_ticket.clear();
    f.clock.broker_offset_s = 7200;  // broker clock two hours ahead: the open is 07:00 UTC
    f.index.spread_averages[{"EURUSD", 7}] = SpreadAverage{2, 1.4};
    f.index.spread_averages[{"EURUSD", 13}] = SpreadAverage{5, 2.26};
    x = f.measure(trade("BUY", 1.1000, 1.1010, 10));
    EXPECT_FALSE(x.entry_spread.has_value());
    EXPECT_EQ(x.spread_source, "");
    EXPECT_EQ(x.exit_spread, 2.3);
    EXPECT_EQ(x.order_type, "outside");
    EXPECT_EQ(x.session, "London");
    EXPECT_FALSE(x.money_missing);
    f.index.spread_averages[{"EURUSD", 7}] = SpreadAverage{3, 1.4};
    x = f.measure(trade("BUY", 1.1000, 1.1010, 10));
    EXPECT_EQ(x.spread_source, "estimated");
    EXPECT_EQ(x.spread_cost, 1.83);  // (1.4 + 2.26) / 2
    // Per-account offsets: an account without one has no offset, so nothing is estimated.
    f.clock.account_offsets = std::map<std::int64_t, std::int64_t>{{9, 0}};
    EXPECT_FALSE(f.measure(trade("BUY", 1.1000, 1.1010, 10)).session.has_value());
}

TEST(MeasureTradeExecution, StrategySourceAndShortfall) {
    Fixture f;
    f.index.proposal_fills_by_ticket[55].push_back(
        ProposalFill{std::nullopt, 0.5, std::nullopt, 3.04, std::nullopt, "trend portfolio (code)"});
    f.models[55].push_back({std::nullopt, "trend portfolio (code)"});
    auto x = f.measure(trade("BUY", 1.1000, 1.1010, 10), "trend");
    EXPECT_EQ(x.source, "portfolio");
    EXPECT_EQ(x.idea_shortfall, 3.0);
    EXPECT_EQ(x.order_type, "app_market");
    EXPECT_EQ(x.strategy_key, "not_recorded");
    EXPECT_EQ(x.strategy_label, "Not recorded");
    EXPECT_EQ(f.measure(trade("BUY", 1.1000, 1.1010, 10), "lead").source, "lead");

    // Plan and reference links through the strategy-link index.
    f.links.pieces[300] = 1;
    f.links.entries[1] = records::TradeStrategyLinks::Entry{"captured", std::nullopt, 12};
    x = f.measure(trade("BUY", 1.1000, 1.1010, 10));
    EXPECT_EQ(x.strategy_key, "plan:12");
    EXPECT_EQ(x.strategy_label, "Your quick plan");
    f.links.entries[1] = records::TradeStrategyLinks::Entry{"captured", 4, std::nullopt};
    x = f.measure(trade("BUY", 1.1000, 1.1010, 10));
    EXPECT_EQ(x.strategy_key, "not_recorded");  // a reference the index does not know
    f.links.ref_kinds[4] = {"rule", "17"};
    f.links.ref_names[4] = {"Breakout", "v2"};
    x = f.measure(trade("BUY", 1.1000, 1.1010, 10));
    EXPECT_EQ(x.strategy_key, "rule:17");
    EXPECT_EQ(x.strategy_label, "Breakout");
    f.links.conflicts.insert(300);
    EXPECT_EQ(f.measure(trade("BUY", 1.1000, 1.1010, 10)).strategy_key, "identity_check");
}

}  // namespace
}  // namespace corvane::exec_quality
