#include "agents/trading_day/day_reviews.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/trading_day/day_rows.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

TEST(ReviewSnapshot, ReadingRules) {
    const ReviewSnapshot full{{3, 4}, 2, -12.5, 1, 1, 0, {7}, {8, 9}};
    EXPECT_EQ(review_snapshot_json(full),
              R"({"tickets":[3,4],"trades":2,"net":-12.5,"journaled":1,"playbook_complete":1,"open_positions":0,)"
              R"("mood_ids":[7],"check_ids":[8,9]})");
    EXPECT_EQ(read_review_snapshot(review_snapshot_json(full)), full);
    EXPECT_EQ(read_review_snapshot("{}"), ReviewSnapshot{});
    EXPECT_EQ(read_review_snapshot(R"({"trades":3,"extra":{"x":[1]}})").trades, 3u);
    for (const char* bad : {"not json", R"({"trades":1,"trades":2})", R"({"trades":-1})", R"({"tickets":["1"]})",
                            R"({"trades":1} x)", R"([1])", R"({"net":"5"})"})
        EXPECT_EQ(read_review_snapshot(bad), ReviewSnapshot{}) << bad;
}

TEST(DayStatus, Order) {
    auto ctx = [](const char* day, const char* today) {
        DayContext c;
        c.day = day;
        c.broker_today = today;
        return c;
    };
    DayReview open;
    DayReview reopened;
    reopened.reopened_ms = 5;
    const auto today = ctx("2026-01-31", "2026-01-31");
    EXPECT_EQ(day_status(1, {reopened}, 0, today), "planned");
    EXPECT_EQ(day_status(0, {reopened, open}, 0, today), "reviewed");
    EXPECT_EQ(day_status(0, {}, 3, today), "no_plan");
    EXPECT_EQ(day_status(1, {}, 1, today), "in_progress");
    EXPECT_EQ(day_status(1, {}, 0, ctx("2026-02-01", "2026-01-31")), "planned");
    EXPECT_EQ(day_status(1, {}, 0, ctx("2026-01-30", "2026-01-31")), "in_progress");
    EXPECT_EQ(day_status(1, {}, 0, ctx("bad", "2026-01-31")), "in_progress");  // reads as 1970-01-01
}

class DayReviews : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1)");
        auto g = shared().lock();
        auto c = broker_clock_notes(*parse_day("2026-01-31"), 0, *parse_day("2026-01-31") * kDayMs);
        day_ = ensure_trading_day_id(g.db(), AccountKey{"", 5}, c, 1).value();
    }
    std::int64_t day_ = 0;
};

TEST_F(DayReviews, ReviewsSummariesAndStats) {
    // Review 3 names a plan row that is gone.
    run(fmt::format(R"sql(
PRAGMA foreign_keys = OFF;
INSERT INTO trading_day_plans (id, day_id, version, content, committed_ms, after_trading, after_day_end)
  VALUES (40, {0}, 2, '{{}}', 1, 'no', 'no');
INSERT INTO trading_day_reviews (id, day_id, completed_ms, reopened_ms, plan_id, reflection, fingerprint, snapshot, context_fp) VALUES
  (2, {0}, 50, NULL, 40, 'ok', 'f2', '{{"trades":2}}', 'c'),
  (1, {0}, 50, 60, NULL, '', 'f1', 'garbage', NULL),
  (3, {0}, 10, 20, 999, '', 'f3', '{{}}', NULL);
INSERT INTO trading_day_summaries (id, day_id, created_ms, fingerprint, content, provider, model) VALUES
  (1, {0}, 100, 'x', '{{"summary":"old","caveats":[]}}', 'p', 'm'),
  (3, {0}, 200, 'x', '{{"summary":5,"caveats":["a",1,"b"]}}', 'p', 'm'),
  (2, {0}, 200, 'x', '{{"summary":"mid"}}', 'p', 'm');
)sql",
                    day_));
    auto g = shared().lock();
    auto reviews = load_day_reviews(g.db(), day_);
    ASSERT_TRUE(reviews.has_value()) << reviews.error().message;
    ASSERT_EQ(reviews->size(), 3u);
    EXPECT_EQ(reviews->at(0).id, 3);
    EXPECT_EQ(reviews->at(0).plan_id, 999);
    EXPECT_FALSE(reviews->at(0).plan_version.has_value());  // the plan row is gone
    EXPECT_EQ(reviews->at(1).id, 1);
    EXPECT_FALSE(reviews->at(1).plan_id.has_value());
    EXPECT_EQ(reviews->at(1).snapshot, ReviewSnapshot{});
    EXPECT_EQ(reviews->at(2).plan_version, 2u);
    EXPECT_EQ(reviews->at(2).snapshot.trades, 2u);
    JsonWriter w;
    write_day_review(w, reviews->at(1));
    EXPECT_EQ(w.str(),
              R"({"id":1,"completed_ms":50,"reopened_ms":60,"plan_id":null,"plan_version":null,"reflection":"",)"
              R"("fingerprint":"f1","snapshot":{"tickets":[],"trades":0,"net":0.0,"journaled":0,)"
              R"("playbook_complete":0,"open_positions":0,"mood_ids":[],"check_ids":[]},"context_fp":null})");

    auto summary = latest_day_summary(g.db(), day_);
    ASSERT_TRUE(summary.has_value());
    ASSERT_TRUE(summary->has_value());
    EXPECT_EQ(**summary, (DaySummary{3, 200, "", {"a", "b"}, "p", "m", false, true}));
    auto none = latest_day_summary(g.db(), day_ + 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    const auto d = *parse_day("2026-01-31") * kDayMs;
    auto trade = [&](std::int64_t account, std::int64_t close, double profit, const char* status, int n) {
        ASSERT_TRUE(g->exec(fmt::format("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, "
                                        "open_price, close_price, profit, swap, commission, open_ms, close_ms, "
                                        "seen_ms, status) VALUES ({}, 'mt', {}, 'X', 'BUY', 1, 1, 1, {}, -1, -0.5, "
                                        "0, {}, 0, '{}')",
                                        account, n, profit, close, status))
                        .has_value());
    };
    trade(5, d + 10, 10, "active", 1);
    trade(5, d + 20, 5, "active", 2);
    trade(5, d + 30, 100, "withdrawn", 3);
    trade(5, d - 1, 7, "active", 4);
    trade(1, d + 40, 7, "active", 5);
    auto stats = day_trade_stats(g.db(), 5, d - kDayMs, d + kDayMs);
    ASSERT_TRUE(stats.has_value()) << stats.error().message;
    EXPECT_EQ(*stats, (DayTradeStats{{"2026-01-30", {1, 5.5}}, {"2026-01-31", {2, 12.0}}}));
}

}  // namespace
}  // namespace corvane::trading_day
