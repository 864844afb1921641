#include "engine/risk/book_risk.hpp"

#include <gtest/gtest.h>

#include "engine/risk/snapshot_check.hpp"
#include "engine/risk/stop_change.hpp"
#include "engine/risk/test_support.hpp"

namespace corvane::risk {
namespace {

using testing::eurusd_snapshot;
using testing::modify;
using testing::order;
using testing::position;

constexpr std::int64_t kNow = 1'767'614'400'000;

RiskLimits caps(double open, double currency) {
    RiskLimits l;
    l.max_open_risk_pct = open;
    l.max_currency_risk_pct = currency;
    return l;
}

OrderMeasure measured_order(double lots, double risk, engine::Side side = engine::Side::Buy) {
    OrderMeasure m;
    m.side = side;
    m.vol = lots;
    m.risk = risk;
    m.status = RiskStatus::Ok;
    return m;
}

Verdict check_order(const TerminalSnapshot& snap, const RiskLimits& limits, engine::Side side, double lots) {
    auto before = measure_book_risk(snap, kNow);
    auto after = add_order_to_book(before, snap, side, lots);
    engine::cmd::Order o;
    o.symbol = snap.symbol;
    o.side = side;
    o.lots = lots;
    return check_open_and_currency_risk(before, after, limits, command_label(o));
}

TEST(BookRisk, ShareTexts) {
    EXPECT_EQ(share_text(0.004), "under 0.01%");
    EXPECT_EQ(share_text(0.005), "0.01%");
    EXPECT_EQ(share_text(0), "0.00%");
    EXPECT_EQ(plain_number(1.0), "1");
    EXPECT_EQ(plain_number(0.00001), "0.00001");
    EXPECT_EQ(plain_number(0.1), "0.1");
}

TEST(BookRisk, ValueInstrument) {
    using K = Attribution::Kind;
    EXPECT_EQ(value_instrument(" eur", "usd ", "forex").kind, K::Pair);
    EXPECT_EQ(value_instrument("XAU", "USD", "CFD").kind, K::Pair);
    EXPECT_EQ(value_instrument("XAU", "XXX", "CFD").text, "XAU priced in `XXX`, not a currency the model maps");
    EXPECT_EQ(value_instrument("EUR", "USD", "").text, "the terminal did not say how the instrument is valued");
    EXPECT_EQ(value_instrument("", "USD", "FOREX").text, "the terminal did not report its currencies");
    EXPECT_EQ(value_instrument("USD", "USD", "FOREX").text, "base and profit currency are both USD");
    EXPECT_EQ(value_instrument("BTC", "USD", "FOREX").text, "BTC/USD is not a currency pair the model maps");
    EXPECT_EQ(value_instrument("US30", "USD", "CFDINDEX").kind, K::Outside);
    EXPECT_EQ(value_instrument("US30", "USD", "CFDINDEX").text, "an index CFD, outside the currency model");
    EXPECT_EQ(value_instrument("EUR", "USD", "CFD").text,
              "a CFD quoted as EUR/USD: it may be a currency pair set up as a CFD");
    EXPECT_EQ(value_instrument("AAPL", "USD", "EXCH_STOCKS").text, "an exchange-traded stock, outside the currency model");
    EXPECT_EQ(value_instrument("X", "USD", "WEIRD").text, "unrecognised valuation mode `WEIRD`");
}

TEST(BookRisk, MeasureAllocatesCurrenciesAndFlagsStaleQuotes) {
    auto snap = eurusd_snapshot();
    auto stale = position(3, "USDJPY", "BUY", 0.1, 30.0, "USD", "JPY");
    stale.qtime = *snap.snap_time - 901;
    auto fresh_edge = position(4, "USDJPY", "BUY", 0.1, 40.0, "USD", "JPY");
    fresh_edge.qtime = *snap.snap_time - 900;
    snap.rows = {position(1, "EURUSD", "BUY", 0.5, 50.0), position(2, "US30", "SELL", 1, 20.0, "US30", "USD", "CFDINDEX"),
                 stale, fresh_edge, position(5, "EURUSD", "BUYLIMIT", 0.1)};
    auto book = measure_book_risk(snap, kNow);
    ASSERT_EQ(book.positions.size(), 4u);
    ASSERT_EQ(book.pending.size(), 1u);
    EXPECT_DOUBLE_EQ(book.total_risk, 110);
    EXPECT_DOUBLE_EQ(book.long_alloc.at("EUR"), 50);
    EXPECT_DOUBLE_EQ(book.short_alloc.at("USD"), 50);
    EXPECT_DOUBLE_EQ(book.long_alloc.at("USD"), 40);
    EXPECT_DOUBLE_EQ(book.short_alloc.at("JPY"), 40);
    EXPECT_EQ(book.outside, std::vector<std::size_t>{1});
    ASSERT_EQ(book.unmeasured, std::vector<std::size_t>{2});
    EXPECT_EQ(book.positions[2].reason, "has a stale quote (15 min old; its market may be closed)");
    ASSERT_EQ(book.buckets.size(), 4u);
    EXPECT_EQ(book.buckets[0].currency, "EUR");
    EXPECT_EQ(book.buckets[0].direction, "long");
    EXPECT_EQ(book.buckets[2].direction, "short");
    EXPECT_DOUBLE_EQ(*book.buckets[0].pct, 0.5);
}

TEST(BookRisk, OpenRiskCap) {
    auto snap = eurusd_snapshot();
    snap.rows = {position(1, "GBPUSD", "BUY", 0.5, 150.0, "GBP", "USD")};
    snap.order_measure = measured_order(0.5, 60);
    auto v = check_order(snap, caps(2, 0), engine::Side::Buy, 0.5);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "OPEN_RISK_CAP");
    EXPECT_EQ(v->message, "BUY 0.50 EURUSD: estimated decline to current stops would be 2.10% of equity (210.00), limit 2%");
    snap.order_measure = measured_order(0.5, 50);
    EXPECT_FALSE(check_order(snap, caps(2, 0), engine::Side::Buy, 0.5));

    // No probe: the new order is unmeasured.
    snap.order_measure.reset();
    v = check_order(snap, caps(2, 0), engine::Side::Buy, 0.5);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "RISK_DATA_UNKNOWN");
    EXPECT_EQ(v->message, "BUY 0.50 EURUSD: estimated decline to current stops can't be measured: the new EURUSD "
                          "order was not measured by the terminal");
    // A measurement of another order.
    snap.order_measure = measured_order(0.7, 10);
    EXPECT_NE(check_order(snap, caps(2, 0), engine::Side::Buy, 0.5)->message.find("got a measurement for a different order"),
              std::string::npos);
}

TEST(BookRisk, NewOrderWithoutStopIsRefusedEvenOnAMeasuredBook) {
    auto snap = eurusd_snapshot();
    snap.rows = {position(1, "GBPUSD", "BUY", 0.1, 10.0, "GBP", "USD")};
    OrderMeasure m;
    m.side = engine::Side::Buy;
    m.vol = 0.1;
    m.status = RiskStatus::NoStop;
    snap.order_measure = m;
    auto v = check_order(snap, caps(5, 0), engine::Side::Buy, 0.1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "RISK_DATA_UNKNOWN");
    EXPECT_EQ(v->message,
              "BUY 0.10 EURUSD: estimated decline to current stops can't be measured: the new EURUSD order has no stop");
}

TEST(BookRisk, OldUnmeasuredPositionOnlyBlocksChangesThatAddRisk) {
    auto snap = eurusd_snapshot();
    snap.rows = {position(9, "GBPUSD", "BUY", 0.1)};  // NO_STOP
    snap.order_measure = measured_order(0.1, 10);
    auto v = check_order(snap, caps(5, 0), engine::Side::Buy, 0.1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->message, "BUY 0.10 EURUSD: estimated decline to current stops can't be measured: ticket #9 GBPUSD has "
                          "no stop");
    snap.order_measure = measured_order(0.1, 0);  // adds nothing
    EXPECT_FALSE(check_order(snap, caps(5, 0), engine::Side::Buy, 0.1));
}

TEST(BookRisk, CurrencyCap) {
    auto snap = eurusd_snapshot();
    snap.symbol = "GBPUSD";
    snap.quote_base = "GBP";
    snap.rows = {position(1, "USDJPY", "BUY", 0.1, 190.0, "USD", "JPY")};  // long USD 1.9%
    snap.order_measure = measured_order(0.1, 20, engine::Side::Sell);
    auto v = check_order(snap, caps(0, 2), engine::Side::Sell, 0.1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CURRENCY_RISK_CAP");
    EXPECT_EQ(v->message, "SELL 0.10 GBPUSD: long USD allocated stop risk would be 2.10% of equity (210.00), limit 2%");

    // An index CFD adds to no currency and is never a currency problem.
    snap.symbol = "US30";
    snap.quote_base = "US30";
    snap.quote_calc = "CFDINDEX";
    snap.order_measure = measured_order(0.1, 500, engine::Side::Sell);
    EXPECT_FALSE(check_order(snap, caps(0, 2), engine::Side::Sell, 0.1));

    // A CFD that may be a pair cannot be placed: orders that raise an allocation are refused.
    snap = eurusd_snapshot();
    snap.rows = {position(4, "EURUSD.c", "BUY", 0.1, 10.0, "EUR", "USD", "CFD")};
    snap.order_measure = measured_order(0.1, 5);
    v = check_order(snap, caps(0, 2), engine::Side::Buy, 0.1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "RISK_DATA_UNKNOWN");
    EXPECT_EQ(v->message,
              "BUY 0.10 EURUSD: stop risk per currency can't be measured: ticket #4 EURUSD.c: its currencies can't be "
              "placed (a CFD quoted as EUR/USD: it may be a currency pair set up as a CFD)");
    snap.order_measure = measured_order(0.1, 0);  // raises nothing
    EXPECT_FALSE(check_order(snap, caps(0, 2), engine::Side::Buy, 0.1));
}

TEST(BookRisk, ListsAndCapability) {
    auto snap = eurusd_snapshot();
    for (int i = 1; i <= 7; ++i) snap.rows.push_back(position(i, "GBPUSD", "BUY", 0.1));
    snap.order_measure = measured_order(0.1, 10);
    auto v = check_order(snap, caps(5, 0), engine::Side::Buy, 0.1);
    ASSERT_TRUE(v);
    EXPECT_NE(v->message.find("ticket #5 GBPUSD has no stop; and 2 more"), std::string::npos) << v->message;

    snap.caps.clear();
    v = check_order(snap, caps(5, 0), engine::Side::Buy, 0.1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "EA_CAPABILITY_MISSING");
    EXPECT_EQ(v->message, "BUY 0.10 EURUSD: the limits on risk across open trades need Gantrel 3.03 or newer to "
                          "measure the open positions; update Gantrel to v3.03 from the app");
    EXPECT_FALSE(check_order(snap, caps(0, 0), engine::Side::Buy, 0.1));

    snap = eurusd_snapshot();
    snap.incomplete = "2 declared, 3 received";
    snap.order_measure = measured_order(0.1, 10);
    EXPECT_EQ(check_order(snap, caps(5, 0), engine::Side::Buy, 0.1)->message,
              "BUY 0.10 EURUSD: the snapshot is incomplete (2 declared, 3 received), so risk across open trades can't "
              "be measured");
    snap.incomplete.reset();
    snap.equity = 0;
    EXPECT_EQ(check_order(snap, caps(5, 0), engine::Side::Buy, 0.1)->message,
              "BUY 0.10 EURUSD: equity 0 is not a positive number, so risk can't be measured as a share of it");
}

TEST(BookRisk, CommandLabels) {
    EXPECT_EQ(command_label(order(" eurusd ", 0.1, 10)), "BUY 0.10 EURUSD");
    EXPECT_EQ(command_label(modify(7, std::nullopt, 1.2)), "changing ticket #7");
    EXPECT_EQ(command_label(modify(7, 1.08)), "moving the stop of ticket #7 to 1.08");
    EXPECT_EQ(command_label(modify(7, 0.0)), "removing the stop of ticket #7");
    EXPECT_EQ(command_label(engine::cmd::ClosePartial{7, 1}), "CLOSEPARTIAL");
}

// ---- stop changes ----

TerminalSnapshot stop_snapshot(std::string type = "BUY") {
    auto snap = eurusd_snapshot();
    auto row = position(7, "EURUSD", type, 0.5, 40.0);
    row.sl = 1.08;
    snap.rows = {row};
    ModifyMeasure m;
    m.target = "FOUND";
    m.ticket = 7;
    m.status = RiskStatus::Ok;
    m.risk = 60;
    snap.modify_measure = m;
    return snap;
}

TEST(StopChange, Classification) {
    auto limits = caps(5, 0);
    auto snap = stop_snapshot();
    // Removing while a cap is on: refused; with both caps off: passes.
    auto v = check_stop_change(modify(7, 0.0), snap, limits, kNow);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "RISK_DATA_UNKNOWN");
    EXPECT_EQ(v->message, "removing the stop of ticket #7: removing the stop makes the risk of ticket #7 EURUSD "
                          "unmeasurable, and a limit on risk across open trades is on");
    EXPECT_FALSE(check_stop_change(modify(7, 0.0), snap, caps(0, 0), kNow));
    // Tightening and unchanged pass without measuring.
    EXPECT_FALSE(check_stop_change(modify(7, 1.085), snap, caps(0.1, 0), kNow));
    EXPECT_FALSE(check_stop_change(modify(7, 1.080000001), snap, caps(0.1, 0), kNow));
    // Widening is judged with the probe's figure: 60 of 10,000 is 0.6%.
    EXPECT_FALSE(check_stop_change(modify(7, 1.075), snap, caps(1, 0), kNow));
    v = check_stop_change(modify(7, 1.075), snap, caps(0.5, 0), kNow);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "OPEN_RISK_CAP");
    EXPECT_EQ(v->message, "moving the stop of ticket #7 to 1.075: estimated decline to current stops would be 0.60% "
                          "of equity (60.00), limit 0.5%");
    // A SELL widens upwards.
    auto sell = stop_snapshot("SELL");
    EXPECT_TRUE(check_stop_change(modify(7, 1.085), sell, caps(0.5, 0), kNow));
    EXPECT_FALSE(check_stop_change(modify(7, 1.075), sell, caps(0.5, 0), kNow));
    // A position without a stop that gets one.
    auto none = stop_snapshot();
    none.rows[0].sl = 0;
    EXPECT_FALSE(check_stop_change(modify(7, 1.07), none, caps(0.1, 0), kNow));
    // A widened stop the terminal could not measure.
    auto unmeasured = stop_snapshot();
    unmeasured.modify_measure->status = RiskStatus::CalcFailed;
    unmeasured.modify_measure->risk.reset();
    v = check_stop_change(modify(7, 1.075), unmeasured, caps(5, 0), kNow);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->message, "moving the stop of ticket #7 to 1.075: estimated decline to current stops can't be measured: "
                          "ticket #7 EURUSD could not be valued by the terminal at the new stop");
}

TEST(StopChange, ProbeAndRowProblems) {
    auto limits = caps(0, 0);
    auto snap = stop_snapshot();
    snap.modify_measure->ticket = 8;
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: the terminal measured another ticket; try again");
    snap = stop_snapshot();
    snap.modify_measure->target = "MISSING";
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: ticket #7 not found as an open position; it may have closed");
    snap.modify_measure->target = "PENDING";
    snap.rows.clear();
    EXPECT_FALSE(check_stop_change(modify(7, 1.0), snap, limits, kNow));
    snap.modify_measure->target = "HUH";
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: the terminal answered `HUH` for ticket #7");
    snap = stop_snapshot();
    snap.modify_measure.reset();
    snap.rows.clear();
    snap.incomplete = "2 declared, 1 received";
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: the snapshot is incomplete (2 declared, 1 received)");
    snap = stop_snapshot();
    snap.rows[0].sl.reset();
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: the current stop of ticket #7 EURUSD is unknown");
    snap = stop_snapshot("buy");
    EXPECT_EQ(check_stop_change(modify(7, 1.0), snap, limits, kNow)->message,
              "moving the stop of ticket #7 to 1: ticket #7 is an unrecognised position type `buy`");
    EXPECT_FALSE(check_stop_change(modify(7, std::nullopt, 1.2), snap, limits, kNow));
}

TEST(StopChange, ReadOpenPositions) {
    std::vector<ReplyRecord> recs = {
        {{"TYPE", "BUY"}, {"TICKET", "12"}, {"SYMBOL", "EURUSD"}, {"LOTS", "0.5"}},
        {{"TYPE", "buy"}, {"TICKET", "13"}},
        {{"TYPE", "SELL"}, {"TICKET", "+"}},
        {{"TYPE", "SELL"}, {"TICKET", "12a"}},
        {{"TYPE", "SELL"}, {"TICKET", "-9223372036854775808"}, {"SYMBOL", "X"}},
        {{"TYPE", "SELL"}, {"TICKET", "99999999999999999999"}},
        {{"TYPE", "SELL"}, {"TICKET", "+14"}},
        {{"TYPE", "BUYLIMIT"}, {"TICKET", "15"}},
    };
    auto out = read_open_positions(recs);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (OpenPosition{12, "EURUSD", "BUY", 0.5}));
    EXPECT_EQ(out[1].ticket, INT64_MIN);
    EXPECT_EQ(out[2], (OpenPosition{14, "", "SELL", 0}));
}

}  // namespace
}  // namespace corvane::risk
