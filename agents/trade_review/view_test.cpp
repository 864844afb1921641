#include "agents/trade_review/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agents/records/test_db.hpp"

namespace corvane::trade_review {
namespace {

constexpr std::int64_t H = 3600;
constexpr std::int64_t kT0 = 1767571200;  // 2026-01-05 00:00

// n H1 bars from kT0 (bar i opens at kT0 + i*H with open 100+i); the trade opens in bar 1000 and
// closes in bar 1010; a step at every bar's open time.
LoadedReview loaded(std::size_t n = 1100) {
    LoadedReview r;
    r.id = 7;
    r.ticket = 5007;
    r.symbol = "EURUSD";
    r.side = "BUY";
    r.timeframe = "H1";
    r.digits = 5;
    r.bar_seconds = H;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = 100 + static_cast<double>(i);
        r.bars.push_back(ReviewBar{kT0 + static_cast<std::int64_t>(i) * H, o, o + 2, o - 1, o + 1});
        r.steps.push_back(kT0 + static_cast<std::int64_t>(i) * H);
    }
    r.overlays = chart_emas(r.bars);
    r.open_t = kT0 + 1000 * H + 600;
    r.close_t = kT0 + 1010 * H + 1200;
    r.entry = place_on_bars(r.bars, H, r.open_t, "entry", "H1", 1100.5);
    r.exit = place_on_bars(r.bars, H, r.close_t, "exit", "H1", 1111.5);
    r.start_stop = 940;
    r.entry_stop = 1000;
    r.exit_stop = 1010;
    r.levels = {{"stop", 1090, "First stop the app recorded", "Trade manager", false},
                {"stop", 1095, "Stop at close", "MetaTrader history", true}};
    r.events = {{"Trade rules", "Breakeven step done", std::nullopt, kT0 + 1005 * H + 5, 1005, std::nullopt},
                {"Journal", "Note", 42, std::nullopt, std::nullopt, "no bar"}};
    r.history = {"full", std::nullopt};
    r.outcome.net = 11;
    return r;
}

TEST(TradeReviewView, ClosedAndFormingBarsAtTheBoundary) {
    auto r = loaded();
    // At step 1001 (the time bar 1000 closes and bar 1001 opens) bar 1000 is closed, nothing forms.
    auto v = review_view_at(r, 1001);
    EXPECT_EQ(v.cursor, 1001u);
    EXPECT_EQ(v.at_t, kT0 + 1001 * H);
    EXPECT_EQ(v.offset, 601u);
    ASSERT_EQ(v.bars.size(), 400u);
    EXPECT_EQ(v.bars.back().t, kT0 + 1000 * H);
    EXPECT_EQ(v.forming, std::nullopt);
    ASSERT_EQ(v.overlays.ema20.size(), 400u);
    EXPECT_EQ(v.overlays.ema20.back(), r.overlays.ema20[1000]);
    EXPECT_EQ(v.overlays.sma200.front(), r.overlays.sma200[601]);

    // One second later bar 1001 is forming: its open only.
    r.steps[1001] += 1;
    v = review_view_at(r, 1001);
    EXPECT_EQ(v.bars.back().t, kT0 + 1000 * H);
    EXPECT_EQ(v.forming, (FormingBar{kT0 + 1001 * H, 1101}));

    // 1,000 closed bars show the last 400 from offset 600.
    v = review_view_at(r, 1000);
    EXPECT_EQ(v.offset, 600u);
    EXPECT_EQ(v.bars.front().t, kT0 + 600 * H);
    // Fewer than 400 closed bars start at 0; overlays shorter than the closed bars are left empty.
    r.overlays.sma200.resize(10);
    v = review_view_at(r, 50);
    EXPECT_EQ(v.offset, 0u);
    EXPECT_EQ(v.bars.size(), 50u);
    EXPECT_TRUE(v.overlays.sma200.empty());
    EXPECT_EQ(v.overlays.ema50.size(), 50u);
    v = review_view_at(r, 5);
    EXPECT_EQ(v.overlays.sma200.size(), 5u);
}

TEST(TradeReviewView, PhaseAndVisibility) {
    auto r = loaded();
    r.steps[1000] = r.open_t;
    r.steps[1010] = r.close_t;
    struct Case {
        std::int64_t step;
        std::string phase;
        bool entry, exit, first_stop, stop_at_close, barred_event, unbarred_event;
    };
    for (const auto& c : std::vector<Case>{
             {999, "before", false, false, false, false, false, false},
             {1000, "open", true, false, true, false, false, false},
             {1006, "open", true, false, true, false, true, false},
             {1010, "after", true, true, true, true, true, true},
         }) {
        auto v = review_view_at(r, c.step);
        EXPECT_EQ(v.phase, c.phase) << c.step;
        EXPECT_EQ(v.entry.visible, c.entry) << c.step;
        EXPECT_EQ(v.exit.visible, c.exit) << c.step;
        EXPECT_EQ(v.levels[0].visible, c.first_stop) << c.step;
        EXPECT_EQ(v.levels[1].visible, c.stop_at_close) << c.step;
        EXPECT_EQ(v.events[0].visible, c.barred_event) << c.step;
        EXPECT_EQ(v.events[1].visible, c.unbarred_event) << c.step;
    }
    // The bar-1005 event shows once bar 1005 has closed (at step 1006), not while it forms.
    EXPECT_FALSE(review_view_at(r, 1005).events[0].visible);
}

TEST(TradeReviewView, StepsAreClampedAndFound) {
    auto r = loaded(30);
    EXPECT_EQ(review_view_at(r, -5).cursor, 0u);
    EXPECT_EQ(review_view_at(r, std::numeric_limits<std::int64_t>::min()).cursor, 0u);
    EXPECT_EQ(review_view_at(r, 29).cursor, 29u);
    EXPECT_EQ(review_view_at(r, 30).cursor, 29u);
    EXPECT_EQ(review_view_at(r, std::numeric_limits<std::int64_t>::max()).cursor, 29u);

    r.start_stop = 4;
    EXPECT_EQ(step_index_at(r, kT0 - 1), 4u);
    EXPECT_EQ(step_index_at(r, kT0), 0u);
    EXPECT_EQ(step_index_at(r, kT0 + 3 * H + 10), 3u);
    EXPECT_EQ(step_index_at(r, kT0 + 100 * H), 29u);

    // Without steps the view shows the open time.
    r.steps.clear();
    auto v = review_view_at(r, 3);
    EXPECT_EQ(v.cursor, 0u);
    EXPECT_EQ(v.stops, 0u);
    EXPECT_EQ(v.at_t, r.open_t);
    EXPECT_EQ(v.at, "2026.02.15 16:10");
    EXPECT_EQ(step_index_at(r, kT0), 4u);
}

TEST(TradeReviewView, JsonKeysInOrder) {
    LoadedReview r;
    r.id = 7;
    r.ticket = 5007;
    r.symbol = "EURUSD";
    r.side = "SELL";
    r.timeframe = "M15";
    r.digits = 5;
    r.bar_seconds = 900;
    r.bars = {{kT0, 1.1, 1.2, 1.0, 1.15}, {kT0 + 900, 1.15, 1.3, 1.1, 1.2}};
    r.overlays = {{std::nan(""), 1.5}, {std::nan(""), std::nan("")}, {}, {1, 2}, {0.5, 0.25}};
    r.steps = {kT0 + 900, kT0 + 1000};
    r.exit_stop = 1;
    r.open_t = kT0 + 60;
    r.close_t = kT0 + 1000;
    r.entry = {true, 0, std::nullopt, kT0 + 60, 1.12};
    r.exit = {false, 1, "The exit is after the last M15 bar the app has.", kT0 + 1000, 1.19};
    r.levels = {{"target", 1.0, "Target at close", "MetaTrader history", true}};
    r.events = {{"Trade manager", "Recorded the first stop 1.20000", 5, kT0 + 70, 0, std::nullopt}};
    r.gaps = {{kT0, kT0 + 900, 1, "gap", true}};
    r.short_trade = "A short trade";
    r.history = {"partial", "The history is partial."};
    r.notes = {"n1"};
    r.outcome = {1, -0.5, -0.25, 0.25, std::nullopt, "No R: no stop was recorded for this trade.", 0.1, 1.12, 1.19,
                 "2026.01.05 00:01", "2026.01.05 00:16", 940, "app"};
    r.offline = true;
    EXPECT_EQ(
        review_view_json(review_view_at(r, 1)),
        R"({"id":7,"ticket":5007,"symbol":"EURUSD","side":"SELL","timeframe":"M15","digits":5,)"
        R"("resolution":"Bar-based review at M15 candles, not tick-accurate","cursor":1,"stops":2,"start_stop":0,)"
        R"("entry_stop":0,"exit_stop":1,"at_t":1767572200,"at":"2026.01.05 00:16","phase":"after",)"
        R"("bars":[{"t":1767571200,"o":1.1,"h":1.2,"l":1.0,"c":1.15}],"offset":0,"forming":{"t":1767572100,"o":1.15},)"
        R"("overlays":{"ema20":[null],"ema50":[null],"sma200":[],"bb_upper":[1.0],"bb_lower":[0.5]},)"
        R"("entry":{"t":1767571260,"price":1.12,"bar":0,"note":null,"visible":true},)"
        R"("exit":{"t":1767572200,"price":1.19,"bar":1,"note":"The exit is after the last M15 bar the app has.","visible":true},)"
        R"("levels":[{"kind":"target","price":1.0,"label":"Target at close","source":"MetaTrader history","from_exit":true,"visible":true}],)"
        R"("events":[{"source":"Trade manager","label":"Recorded the first stop 1.20000","at_ms":5,"broker_t":1767571270,"bar":0,"note":null,"visible":true}],)"
        R"("gaps":[{"from_t":1767571200,"to_t":1767572100,"missing_bars":1,"kind":"gap","in_trade":true}],)"
        R"("same_candle":null,"short_trade":"A short trade","history":{"status":"partial","message":"The history is partial."},)"
        R"("notes":["n1"],"outcome":{"profit":1.0,"swap":-0.5,"commission":-0.25,"net":0.25,"r":null,)"
        R"("r_basis":"No R: no stop was recorded for this trade.","lots":0.1,"open_price":1.12,"close_price":1.19,)"
        R"("open":"2026.01.05 00:01","close":"2026.01.05 00:16","held_s":940,"source":"app"},"offline":true})");
}

class ManagedFactsTest : public records::testing::HistoryDbTest {
protected:
    performance::TradeRow trade() {
        performance::TradeRow t;
        t.id = 1;
        t.account_id = 2;
        t.ticket = 9001;
        t.symbol = "EURUSD";
        t.side = "BUY";
        t.open_price = 1.10002;
        t.open_ms = 1767571200000;
        return t;
    }
};

TEST_F(ManagedFactsTest, ManagerStopFirstRulesOtherwise) {
    run(R"sql(
INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES (9001, 0, 0, 50, 2);
INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, be_done, trail_on, seen,
  last_action, last_action_ms, first_seen_ms, account_id) VALUES
  (9001, 'EURUSD', 'BUY', 1.10002, 1767571200000, 0.00001, 1.1, 1, 1, 1, 'moved the stop to breakeven', 900, 60, NULL);
)sql");
    ManagedFacts want;
    want.first_stop = FirstStop{"trade rules", 60, 1.1};
    want.events = {{"Trade rules", "Started following the trade with the first stop 1.10000", 60},
                   {"Trade rules", "Breakeven step done", std::nullopt},
                   {"Trade rules", "Trailing stop started", std::nullopt},
                   {"Trade rules", "Last recorded action: moved the stop to breakeven", 900}};
    EXPECT_EQ(managed_trade_facts(shared(), trade(), 5), want);

    // Both with a stop: the manager's wins, the rules' event still names the rules' stop.
    run("UPDATE managed_trades SET initial_sl = 1.0995 WHERE ticket = 9001;"
        "UPDATE trade_rule_trades SET last_action = '   ', be_done = 0, trail_on = 0, p1_done = 1, p2_done = 1, "
        "time_done = 1");
    want.first_stop = FirstStop{"trade manager", 50, 1.0995};
    want.events = {{"Trade manager", "Recorded the first stop 1.09950", 50},
                   {"Trade rules", "Started following the trade with the first stop 1.10000", 60},
                   {"Trade rules", "First partial close done", std::nullopt},
                   {"Trade rules", "Second partial close done", std::nullopt},
                   {"Trade rules", "Time stop done", std::nullopt}};
    EXPECT_EQ(managed_trade_facts(shared(), trade(), 5), want);

    // Records of another account are not this trade's.
    run("UPDATE managed_trades SET account_id = 3; UPDATE trade_rule_trades SET account_id = 3");
    EXPECT_EQ(managed_trade_facts(shared(), trade(), 5), ManagedFacts{});
}

TEST_F(ManagedFactsTest, PieceOfAPartlyClosedPosition) {
    // The piece's own ticket has no rules record; the position's (ticket 9000) matches by symbol in
    // another case, side, open time and a price within half a point; the earliest seen wins; an
    // unseen record, another side, or a price a point away do not match.
    run(R"sql(
INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, first_seen_ms) VALUES
  (8990, 'EURUSD', 'BUY', 1.10002, 1767571200000, 0.00001, 1.2, 0, 10),
  (8991, 'EURUSD', 'SELL', 1.10002, 1767571200000, 0.00001, 1.2, 1, 10),
  (8992, 'EURUSD', 'BUY', 1.10003, 1767571200000, 0.00001, 1.2, 1, 10),
  (9000, 'eurusd', 'BUY', 1.100024, 1767571200000, 0.00001, 0, 1, 20),
  (9005, 'EURUSD', 'BUY', 1.10002, 1767571200000, 0.00001, 1.3, 1, 30);
)sql");
    auto facts = managed_trade_facts(shared(), trade(), 5);
    EXPECT_EQ(facts.first_stop, std::nullopt);
    ASSERT_EQ(facts.events.size(), 1u);
    EXPECT_EQ(facts.events[0],
              (ManagedEvent{"Trade rules (recorded on #9000, the trade this piece came from)", "Started following the trade", 20}));
}

}  // namespace
}  // namespace corvane::trade_review
