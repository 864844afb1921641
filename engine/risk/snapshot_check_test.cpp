#include "engine/risk/snapshot_check.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "engine/risk/sizing.hpp"
#include "engine/risk/test_support.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::risk {
namespace {

using testing::eurusd_snapshot;
using testing::order;
using testing::position;

constexpr std::int64_t kNow = 1'767'614'400'000;

// Limits with only the book limits of each case switched on.
RiskLimits quiet_limits() {
    RiskLimits l;
    l.max_risk_per_trade_pct = 0;
    l.max_total_lots = 0;
    l.daily_loss_limit_pct = 0;
    l.max_margin_pct = 0;
    l.max_notional_x = 0;
    l.min_stop_spreads = 0;
    l.max_open_positions = 0;
    l.max_positions_per_symbol = 0;
    return l;
}

struct Inputs {
    engine::EngineCommand command = order("EURUSD", 0.1, 100);
    RiskLimits limits = quiet_limits();
    std::optional<double> start_equity;
    TerminalSnapshot snap = eurusd_snapshot();
    bool unattended = false;
};

TEST(BookLimits, EachCodeAtItsBoundary) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        std::optional<std::string> code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"passes", [](Inputs&) {}, std::nullopt, ""},
        {"daily loss exactly at limit",
         [](Inputs& in) {
             in.limits.daily_loss_limit_pct = 3;
             in.start_equity = 10000;
             in.snap.equity = 9700;
         },
         "DAILY_LOSS_LIMIT", "equity 9700.00 is 3.0% below today's start 10000.00"},
        {"daily loss just inside",
         [](Inputs& in) {
             in.limits.daily_loss_limit_pct = 3;
             in.start_equity = 10000;
             in.snap.equity = 9701;
         },
         std::nullopt, ""},
        {"daily loss without start",
         [](Inputs& in) {
             in.limits.daily_loss_limit_pct = 3;
             in.snap.equity = 1;
         },
         std::nullopt, ""},
        {"netting",
         [](Inputs& in) {
             in.snap.netting = true;
             in.snap.rows = {position(1, "eurusd", "BUY", 0.1)};
         },
         "NETTING_POSITION_OPEN",
         "this MetaTrader 5 account holds one position per symbol (netting): a new EURUSD order would change the open "
         "position instead of opening a new trade. Close or adjust the open EURUSD position instead"},
        {"three open plus pending at limit 3",
         [](Inputs& in) {
             in.limits.max_open_positions = 3;
             in.snap.rows = {position(1, "GBPUSD", "BUY", 0.1), position(2, "GBPUSD", "SELL", 0.1),
                             position(3, "USDJPY", "BUY", 0.1), position(4, "EURUSD", "BUYLIMIT", 0.1),
                             position(5, "EURUSD", "SELLSTOP", 0.1)};
         },
         "MAX_OPEN_POSITIONS", "3 positions open (limit 3)"},
        {"two open at limit 3",
         [](Inputs& in) {
             in.limits.max_open_positions = 3;
             in.snap.rows = {position(1, "GBPUSD", "BUY", 0.1), position(2, "GBPUSD", "SELL", 0.1)};
         },
         std::nullopt, ""},
        {"per symbol ignores case",
         [](Inputs& in) {
             in.limits.max_positions_per_symbol = 1;
             in.snap.rows = {position(1, "eurusd", "BUY", 0.1)};
         },
         "MAX_POSITIONS_PER_SYMBOL", "1 EURUSD positions open (limit 1)"},
        {"total lots exactly at limit",
         [](Inputs& in) {
             in.limits.max_total_lots = 0.3;
             in.snap.rows = {position(1, "GBPUSD", "BUY", 0.2)};
         },
         std::nullopt, ""},
        {"total lots above limit",
         [](Inputs& in) {
             in.limits.max_total_lots = 0.3;
             in.command = order("EURUSD", 0.100000002, 100);
             in.snap.rows = {position(1, "GBPUSD", "BUY", 0.2)};
         },
         "MAX_TOTAL_LOTS", "0.30 lots total would exceed 0.3"},
        {"below broker minimum", [](Inputs& in) { in.command = order("EURUSD", 0.005, 100); }, "LOTS_BELOW_MIN",
         "0.005 is below the broker minimum of 0.01"},
        {"above broker maximum", [](Inputs& in) { in.command = order("EURUSD", 150, 100); }, "LOTS_ABOVE_BROKER_MAX",
         "150 is above the broker maximum of 100"},
        {"no spec skips broker limits",
         [](Inputs& in) {
             in.snap.spec.reset();
             in.command = order("EURUSD", 150, 1);
         },
         std::nullopt, ""},
        {"spread floor 29 of 30",
         [](Inputs& in) {
             in.limits.min_stop_spreads = 2;
             in.snap.spec->spread = 15;
             in.command = order("EURUSD", 0.1, 29);
         },
         "STOP_TOO_TIGHT", "a 29-point stop is less than 2 spreads (spread 15 points now, floor 30 points)"},
        {"spread floor 30 of 30",
         [](Inputs& in) {
             in.limits.min_stop_spreads = 2;
             in.snap.spec->spread = 15;
             in.command = order("EURUSD", 0.1, 30);
         },
         std::nullopt, ""},
        {"spread floor truncated",
         [](Inputs& in) {
             in.limits.min_stop_spreads = 1.5;
             in.snap.spec->spread = 15.3;
             in.command = order("EURUSD", 0.1, 21);
         },
         "STOP_TOO_TIGHT", "a 21-point stop is less than 1.5 spreads (spread 15.3 points now, floor 22 points)"},
        {"stop level before the spread floor",
         [](Inputs& in) {
             in.limits.min_stop_spreads = 10;
             in.snap.spec->stop_level = 50;
             in.command = order("EURUSD", 0.1, 40);
         },
         "STOP_TOO_TIGHT", "a 40-point stop is inside the broker's minimum of 50 points"},
        {"no stop is not held against the floors",
         [](Inputs& in) {
             in.limits.min_stop_spreads = 10;
             in.snap.spec->stop_level = 50;
             in.command = order("EURUSD", 0.1, 0);
         },
         std::nullopt, ""},
        {"margin cap",
         [](Inputs& in) {
             in.limits.max_margin_pct = 30;
             in.snap.margin = 2500;
             in.command = order("EURUSD", 0.6, 100);
         },
         "MARGIN_CAP", "used margin would be 31% of equity (2500.00 now + 600.00 for this order), limit 30%"},
        {"margin unknown attended", [](Inputs& in) {
             in.limits.max_margin_pct = 30;
             in.snap.margin.reset();
         },
         std::nullopt, ""},
        {"margin unknown unattended",
         [](Inputs& in) {
             in.limits.max_margin_pct = 30;
             in.snap.margin.reset();
             in.unattended = true;
         },
         "MARGIN_UNKNOWN",
         "the margin cap (30% of equity) can't be checked: MetaTrader didn't report the margin in use; update Gantrel "
         "from the app (2.24 or newer reports it). Unattended orders wait until it can"},
        {"notional cap with a position lacking notional",
         [](Inputs& in) {
             in.limits.max_notional_x = 5;
             auto a = position(1, "GBPUSD", "BUY", 1);
             a.notional = 60000;
             auto b = position(2, "USDJPY", "BUY", 1);
             b.notional.reset();
             in.snap.rows = {a, b};
             in.command = order("EURUSD", 0.01, 100);
         },
         "NOTIONAL_CAP", "open positions would total 6.1× equity (61100), limit 5×"},
        {"notional partial unattended",
         [](Inputs& in) {
             in.limits.max_notional_x = 5;
             auto b = position(2, "USDJPY", "BUY", 1);
             b.notional.reset();
             in.snap.rows = {b};
             in.unattended = true;
         },
         "NOTIONAL_UNKNOWN",
         "the notional cap (5× equity) can't be checked: 1 open position(s) have no value (notional) from "
         "MetaTrader; update Gantrel from the app (2.24 or newer reports it). Unattended orders wait until it can"},
        {"risk per trade needs a stop",
         [](Inputs& in) {
             in.limits.max_risk_per_trade_pct = 1;
             in.command = order("EURUSD", 0.1, 0);
         },
         "STOP_LOSS_REQUIRED", "a stop loss is needed to cap risk per trade"},
        {"risk per trade without tick value",
         [](Inputs& in) {
             in.limits.max_risk_per_trade_pct = 1;
             in.snap.spec->tick_value = 0;
         },
         "SYMBOL_SPEC_UNAVAILABLE", "the terminal did not report tick value; update the Gantrel EA to v2.20+"},
        {"risk per trade at limit",
         [](Inputs& in) {
             in.limits.max_risk_per_trade_pct = 1;
             in.command = order("EURUSD", 1, 100);  // 100 at the stop = 1%
         },
         std::nullopt, ""},
        {"risk per trade above limit",
         [](Inputs& in) {
             in.limits.max_risk_per_trade_pct = 1;
             in.command = order("EURUSD", 1.01, 100);
         },
         "RISK_PER_TRADE", "stop loss risks 101.00 (1.01% of equity), limit is 1%"},
        {"risk per trade with no equity",
         [](Inputs& in) {
             in.limits.max_risk_per_trade_pct = 1;
             in.snap.equity = 0;
         },
         "RISK_PER_TRADE", "stop loss risks 10.00 (inf% of equity), limit is 1%"},
        {"other kinds pass", [](Inputs& in) {
             in.limits.max_open_positions = 1;
             in.snap.rows = {position(1, "GBPUSD", "BUY", 0.1)};
             in.command = engine::cmd::ClosePartial{1, 0.1};
         },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Inputs in;
        c.change(in);
        auto v = check_book_limits(in.command, in.limits, in.start_equity, in.snap, in.unattended);
        ASSERT_NO_FATAL_FAILURE(testing::expect_verdict(v, c.name, c.code, c.message));
    }
}

TEST(SnapshotCheck, LimitedLiveCaps) {
    auto snap = eurusd_snapshot();
    snap.rows = {position(11, "EURUSD", "BUY", 0.1), position(12, "GBPUSD", "BUY", 0.1),
                 position(13, "GBPUSD", "BUY", 0.1)};
    auto limits = quiet_limits();
    auto run = [&](const LimitedLiveContext& ctx, const engine::EngineCommand& cmd) {
        return check_against_snapshot(cmd, limits, std::nullopt, snap, "desk", ctx, kNow, {}, {});
    };
    LimitedLiveContext ctx{"Breakout", {11, 12}, 0, 2};
    auto v = run(ctx, order("EURUSD", 0.1, 100));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "STRATEGY_RISK_CAP");
    EXPECT_EQ(v->message, "Breakout is in Limited live without a risk cap; set one before it trades");
    ctx.risk_pct = 0.5;
    EXPECT_EQ(run(ctx, order("EURUSD", 0.1, 0))->message,
              "Breakout is in Limited live: an order needs a stop to be measured against its cap");
    EXPECT_EQ(run(ctx, order("EURUSD", 0.6, 100))->message,
              "Breakout is in Limited live: this order risks 0.60% of equity to its stop, its cap is 0.5%");
    v = run(ctx, order("EURUSD", 0.1, 100));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "STRATEGY_MAX_OPEN");
    EXPECT_EQ(v->message, "Breakout is in Limited live with at most 2 position(s) open; 2 are open");
    ctx.max_open = 3;
    EXPECT_FALSE(run(ctx, order("EURUSD", 0.1, 100)));
}

TEST(SnapshotCheck, UnattendedOrdersCountOrdersSentMomentsAgo) {
    auto snap = eurusd_snapshot();
    snap.rows = {position(1, "GBPUSD", "BUY", 0.1)};
    auto limits = quiet_limits();
    limits.max_open_positions = 3;
    limits.min_stop_spreads = 2;

    InflightLoader loader = [](const TerminalSnapshot& s, const std::optional<LimitedLiveContext>& live) {
        InflightMerge m{s, live, " (counting 2 order(s) sent moments ago that MetaTrader hasn't listed yet: BUY 0.1 "
                                 "EURUSD, SELL 0.2 GBPUSD)"};
        m.snapshot.rows.push_back(position(101, "EURUSD", "BUY", 0.1));
        m.snapshot.rows.push_back(position(102, "GBPUSD", "SELL", 0.2));
        return Result<InflightMerge>(std::move(m));
    };
    // Attended: the order log is not read and the book has room.
    EXPECT_FALSE(check_against_snapshot(order("EURUSD", 0.1, 100), limits, std::nullopt, snap, "desk", std::nullopt,
                                        kNow, {}, loader));
    auto v = check_against_snapshot(order("EURUSD", 0.1, 100), limits, std::nullopt, snap, "AUTO", std::nullopt, kNow,
                                    {}, loader);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "MAX_OPEN_POSITIONS");
    EXPECT_EQ(v->message,
              "3 positions open (limit 3) (counting 2 order(s) sent moments ago that MetaTrader hasn't listed yet: BUY "
              "0.1 EURUSD, SELL 0.2 GBPUSD)");

    // A refusal of another kind never carries the note.
    limits.max_open_positions = 0;
    v = check_against_snapshot(order("EURUSD", 0.1, 5), limits, std::nullopt, snap, "auto", std::nullopt, kNow, {},
                               loader);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "STOP_TOO_TIGHT");
    EXPECT_EQ(v->message, "a 5-point stop is less than 2 spreads (spread 10 points now, floor 20 points)");

    InflightLoader broken = [](const TerminalSnapshot&, const std::optional<LimitedLiveContext>&) {
        return Result<InflightMerge>(fail("database is locked"));
    };
    v = check_against_snapshot(order("EURUSD", 0.1, 100), limits, std::nullopt, snap, "auto", std::nullopt, kNow, {},
                               broken);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "PRETRADE_CHECK_FAILED");
    EXPECT_EQ(v->message,
              "the orders sent moments ago couldn't be read from the order log (database is locked), so an unattended "
              "order waits");
}

TEST(SnapshotCheck, Projections) {
    auto snap = eurusd_snapshot();
    snap.equity = 0;
    EXPECT_EQ(project_margin(snap, 1).reason, "the account equity isn't known");
    EXPECT_EQ(project_notional(snap, 1).reason, "the account equity isn't known");
    snap = eurusd_snapshot();
    snap.spec.reset();
    EXPECT_EQ(project_margin(snap, 1).reason,
              "MetaTrader sent no contract data for EURUSD; update Gantrel from the app (2.24 or newer reports it)");
    snap = eurusd_snapshot();
    snap.spec->margin_per_lot.reset();
    EXPECT_EQ(project_margin(snap, 1).reason,
              "MetaTrader didn't report the margin for one lot of EURUSD (the market may be closed); update Gantrel "
              "from the app (2.24 or newer reports it)");
    snap = eurusd_snapshot();
    snap.margin = 1000;
    auto m = project_margin(snap, 1);
    EXPECT_TRUE(m.known);
    EXPECT_DOUBLE_EQ(m.pct, 20);
    snap.bid.reset();
    snap.ask.reset();
    EXPECT_EQ(project_notional(snap, 1).reason, "there's no live price for EURUSD");
    snap = eurusd_snapshot();
    snap.spec->tick_value = 0;
    EXPECT_EQ(project_notional(snap, 1).reason, "MetaTrader didn't report EURUSD's tick value");
    snap = eurusd_snapshot();
    auto n = project_notional(snap, 1);
    EXPECT_EQ(n.kind, NotionalProjection::Kind::Known);
    EXPECT_NEAR(n.multiple, 1.1001 / 0.00001 / 10000, 1e-9);

    // cap_unknowns: off caps are never listed; both on without equity: margin first.
    snap.equity = 0;
    EXPECT_TRUE(cap_unknowns(order("EURUSD", 1, 100), snap, 1, 0, 0).empty());
    auto caps = cap_unknowns(order("EURUSD", 1, 100), snap, 1, 30, 5);
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(caps[0], (CapUnknown{"the account equity isn't known", "MARGIN_UNKNOWN", "Margin cap"}));
    EXPECT_EQ(caps[1], (CapUnknown{"the account equity isn't known", "NOTIONAL_UNKNOWN", "Notional cap"}));
    EXPECT_TRUE(cap_unknowns(engine::cmd::Account{}, snap, 1, 30, 5).empty());
}

TEST(Sizing, SizeByRisk) {
    SymbolSpec spec;
    spec.point = 0.00001;
    spec.tick_size = 0.00001;
    spec.tick_value = 1;
    spec.lot_min = 0.01;
    spec.lot_max = 100;
    spec.lot_step = 0.01;
    EXPECT_EQ(size_by_risk(spec, 50, 10000, 1), 2.0);
    EXPECT_EQ(size_by_risk(spec, 0, 10000, 1).error(), "a stop loss is needed to size by risk");
    for (auto [eq, risk] : {std::pair{10000.0, 0.0}, {10000.0, -1.0}, {0.0, 1.0},
                            {std::numeric_limits<double>::quiet_NaN(), 1.0}}) {
        EXPECT_EQ(size_by_risk(spec, 50, eq, risk).error(), "risk % and equity must be positive");
    }
    auto no_tick = spec;
    no_tick.tick_value = 0;
    EXPECT_EQ(size_by_risk(no_tick, 50, 10000, 1).error(), "the terminal did not report tick value");
    // Raw 0.129 lots rounds down to 0.12.
    EXPECT_EQ(size_by_risk(spec, 1000, 10000, 1.29), 0.12);
    // Raw 0.004 lots: below the minimum.
    EXPECT_EQ(size_by_risk(spec, 1000, 10000, 0.04).error(),
              "0.04% risk with a 1000-point stop is 0.004 lots, below the broker minimum of 0.01 (0.01 lot would risk "
              "10.00 in account currency, 0.1% of equity)");
    // A minimum below the step: the step is the smallest size.
    auto small_min = spec;
    small_min.lot_min = 0.001;
    EXPECT_EQ(size_by_risk(small_min, 1000, 10000, 0.05).error(),
              "0.05% risk with a 1000-point stop is 0.005 lots, below the broker minimum of 0.001 (0.01 lot would "
              "risk 10.00 in account currency, 0.1% of equity)");
    // Capped at the broker maximum without an error.
    EXPECT_EQ(size_by_risk(spec, 4, 10000, 10), 100.0);
    auto no_max = spec;
    no_max.lot_max = 0;
    EXPECT_EQ(size_by_risk(no_max, 4, 10000, 10), 250.0);
    // Step 0 sizes with 0.01; a whole-lot step gives whole lots.
    auto zero_step = spec;
    zero_step.lot_step = 0;
    EXPECT_EQ(size_by_risk(zero_step, 1000, 10000, 1.29), 0.12);
    auto lot_step = spec;
    lot_step.lot_step = 1;
    lot_step.lot_min = 1;
    EXPECT_EQ(size_by_risk(lot_step, 100, 10000, 2.5), 2.0);
    // A raw size a hair below a whole number of steps counts as that number.
    EXPECT_EQ(size_by_risk(spec, 30, 10000, 0.9), 3.0);

    EXPECT_EQ(widened_stop_points(100, 10), 110u);
    EXPECT_EQ(widened_stop_points(101, 10), 112u);
    EXPECT_EQ(widened_stop_points(100, 0), 100u);
    EXPECT_EQ(widened_stop_points(0, 10), 0u);
}

}  // namespace
}  // namespace corvane::risk

namespace corvane::risk {
namespace {

// The checks read a snapshot exactly as the engine parses the terminal's reply.
TEST(SnapshotCheck, ParsedReplyEndToEnd) {
    const std::string line =
        "OK|SNAPSHOT|ACCOUNT|1001|SYMBOL|EURUSD|EQUITY|10000|MARGIN|0|CAPS|RISK1|SNAP_TIME|1000|MARKET_COUNT|1|"
        "PENDING_COUNT|0|POSITIONS.COUNT|1|QUOTE.BID|1.1|QUOTE.ASK|1.1001|QUOTE.POINT|0.00001|"
        "QUOTE.TICK_SIZE|0.00001|QUOTE.TICK_VALUE|1|QUOTE.LOT_MIN|0.01|QUOTE.LOT_MAX|100|QUOTE.LOT_STEP|0.01|"
        "QUOTE.MARGIN_PER_LOT|1000|QUOTE.QTIME|1000|QUOTE.BASE|EUR|QUOTE.PCCY|USD|QUOTE.CALC|FOREX|"
        "QUOTE.OSIDE|BUY|QUOTE.OVOL|0.5|QUOTE.OENTRY|1.1001|QUOTE.OSL|1.0951|QUOTE.ORISK|250|QUOTE.ORISK_STAT|OK|"
        "REC|TICKET|7|SYMBOL|GBPUSD|TYPE|BUY|LOTS|0.5|VOL|0.5|PRICE|1.25|SL|1.24|LIQ|1|QTIME|1000|RISK|50|"
        "RSTAT|OK|BASE|GBP|PCCY|USD|CALC|FOREX|NOTIONAL|62500";
    auto parsed = engine::parse_reply(line);
    ASSERT_TRUE(std::holds_alternative<engine::Reply>(parsed));
    auto snap = engine::parse_snapshot_reply(std::get<engine::Reply>(parsed));
    ASSERT_TRUE(snap);
    ASSERT_FALSE(snap->incomplete) << *snap->incomplete;

    RiskLimits limits = quiet_limits();
    limits.max_open_risk_pct = 2;
    auto v = check_against_snapshot(order("EURUSD", 0.5, 500), limits, std::nullopt, *snap, "desk", std::nullopt,
                                    kNow, {}, {});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "OPEN_RISK_CAP");
    EXPECT_EQ(v->message,
              "BUY 0.50 EURUSD: estimated decline to current stops would be 3.00% of equity (300.00), limit 2%");
    limits.max_open_risk_pct = 3;
    limits.max_currency_risk_pct = 2;
    v = check_against_snapshot(order("EURUSD", 0.5, 500), limits, std::nullopt, *snap, "desk", std::nullopt, kNow,
                               {}, {});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CURRENCY_RISK_CAP");
    EXPECT_EQ(v->message, "BUY 0.50 EURUSD: long EUR allocated stop risk would be 2.50% of equity (250.00), limit 2%");
    limits.max_margin_pct = 4;
    v = check_against_snapshot(order("EURUSD", 0.5, 500), limits, std::nullopt, *snap, "desk", std::nullopt, kNow,
                               {}, {});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->message, "used margin would be 5% of equity (0.00 now + 500.00 for this order), limit 4%");
}

}  // namespace
}  // namespace corvane::risk
