#include "agents/scorecard/paper_walk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

std::vector<WalkBar> flat(std::size_t n, double price, std::int64_t t0 = 1000) {
    std::vector<WalkBar> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back({t0 + static_cast<std::int64_t>(i) * 900, price, price, price});
    return v;
}

TEST(PaperWalk, StopWinsTheTieAndTouchesIncludeEquality) {
    struct Case {
        const char* name;
        bool buy;
        WalkBar bar;
        double spread;
        PaperOutcome outcome;
        double r;
    };
    // Binary-exact prices: entry 100, risk 1, target 2.
    const Case cases[] = {
        {"buy, one bar through both", true, {1, 102.5, 98.5, 100}, 0, PaperOutcome::Loss, -1},
        {"buy, target reached exactly", true, {1, 102, 99.5, 100}, 0, PaperOutcome::Win, 2},
        {"buy, stop reached exactly", true, {1, 100.5, 99, 100}, 0, PaperOutcome::Loss, -1},
        {"sell stopped by the spread", false, {1, 100.75, 99.9, 100}, 0.25, PaperOutcome::Loss, -1},
        {"sell wins with the spread", false, {1, 100.1, 97.75, 100}, 0.25, PaperOutcome::Win, 2},
    };
    for (const auto& c : cases) {
        std::vector<WalkBar> bars{c.bar};
        auto s = score_paper_signal(c.buy, bars, 288, 100, 1, 2, c.spread);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->outcome, c.outcome) << c.name;
        EXPECT_EQ(s->r, c.r) << c.name;
        EXPECT_EQ(s->exit_t, 1) << c.name;
        if (c.outcome == PaperOutcome::Loss) {
            EXPECT_EQ(s->mae_r, -1) << c.name;
        }
    }
}

TEST(PaperWalk, WindowAndExcursions) {
    // Fewer bars than the window without a touch: undecided.
    EXPECT_FALSE(score_paper_signal(true, flat(287, 1.1005), 288, 1.1, 0.001, 0.002, 0));
    // Exactly the window: timeout at the close of the last bar; bars after it are never read.
    auto bars = flat(288, 1.1005);
    bars[10] = {bars[10].t, 1.1015, 1.0994, 1.1005};
    bars.push_back({999999, 1.2, 1.0, 1.2});
    auto s = score_paper_signal(true, bars, 288, 1.1, 0.001, 0.002, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->outcome, PaperOutcome::Timeout);
    EXPECT_NEAR(s->r, 0.5, 1e-9);
    EXPECT_NEAR(s->mfe_r, 1.5, 1e-9);
    EXPECT_NEAR(s->mae_r, -0.6, 1e-9);
    EXPECT_EQ(s->exit_t, bars[287].t);
    // A sell's timeout pays the spread.
    auto sell = score_paper_signal(false, flat(3, 1.0995), 3, 1.1, 0.001, 0, 0.0001);
    ASSERT_TRUE(sell);
    EXPECT_NEAR(sell->r, 0.4, 1e-9);
    // No target: a big favourable move never wins, and the timeout's r may be positive.
    auto no_target = score_paper_signal(true, flat(3, 1.2), 3, 1.1, 0.001, 0, 0);
    ASSERT_TRUE(no_target);
    EXPECT_EQ(no_target->outcome, PaperOutcome::Timeout);
    EXPECT_NEAR(no_target->r, 100, 1e-6);
}

TEST(PaperWalk, NeverDecidedWithoutARiskOrPrice) {
    EXPECT_FALSE(score_paper_signal(true, flat(5, 1.0), 3, 1.1, 0, 0.002, 0));
    EXPECT_FALSE(score_paper_signal(true, flat(5, 1.0), 3, std::nan(""), 0.001, 0.002, 0));
    // A bar without prices neither stops nor completes the trade.
    std::vector<WalkBar> bars{{1, std::nan(""), std::nan(""), 1.1}};
    EXPECT_FALSE(score_paper_signal(true, bars, 2, 1.1, 0.001, 0.002, 0));
}

class PaperSignalsTest : public records::testing::HistoryDbTest {};

TEST_F(PaperSignalsTest, ListsPendingSignalsAndWritesOutcomes) {
    run("INSERT INTO paper_signals (id, created_at, symbol, side, sl_points, tp_points, entry_price, entry_spread, "
        "entry_bt, rule_id) VALUES (1, 20, 'EURUSD', 'BUY', 100, 200, 1.1, 0, 1000, NULL), "
        "(2, 10, 'USDJPY', 'buy', 50, 0, 150, 1, 2000, 7), (3, 5, 'GBPUSD', 'SELL', 10, 10, 1.2, 0, 3000, NULL)");
    run("UPDATE paper_signals SET outcome = 'win' WHERE id = 3");
    auto pending = load_pending_paper_signals(shared());
    ASSERT_TRUE(pending) << pending.error().message;
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[0].id, 2);
    EXPECT_FALSE((*pending)[0].is_buy);  // only the exact "BUY" is a buy
    EXPECT_EQ((*pending)[0].entry_price, 150.0);
    EXPECT_EQ((*pending)[0].rule_id, 7);
    EXPECT_TRUE((*pending)[1].is_buy);

    EXPECT_EQ(record_paper_outcome(shared(), 1, "timeout", 0, 4000, 55), 1);
    EXPECT_EQ(record_paper_outcome(shared(), 2, "nodata", 0, std::nullopt, -5), 1);
    EXPECT_EQ(text("SELECT outcome || ':' || typeof(r) || ':' || scored_ms || ':' || exit_t FROM paper_signals WHERE id = 1"),
              "timeout:real:55:4000");
    EXPECT_EQ(text("SELECT outcome || ':' || scored_ms || ':' || typeof(exit_t) FROM paper_signals WHERE id = 2"),
              "nodata:0:null");

    run("INSERT INTO paper_signals (id, created_at, symbol, side, sl_points, tp_points, entry_price, entry_bt) "
        "VALUES (4, 1, 'X', 'BUY', 'wide', 1, 1.0, 1)");
    EXPECT_FALSE(load_pending_paper_signals(shared()));
}

}  // namespace
}  // namespace corvane::scorecard
