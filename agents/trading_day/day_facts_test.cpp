#include "agents/trading_day/day_facts.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/trading_day/day_summary.hpp"
#include "agents/trading_day/day_view.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;

class DayFactsTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        set_local_zone("UTC");
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, offset_s, currency) "
            "VALUES (5, 'MT5', 'S', '50', 'Five', 'bridge', 1, 7200, 'USD')");
    }
    void TearDown() override {
        set_local_zone("");
        HistoryDbTest::TearDown();
    }
    std::int64_t day_start(std::string_view day = "2026-01-30") const { return *parse_day(day) * kDay; }
    DayContext ctx(std::optional<std::int64_t> offset = 7200, std::string_view day = "2026-01-30") const {
        return broker_clock_notes(*parse_day(day), offset, day_start("2026-01-31") + 12 * kHour);
    }
    void trade(std::int64_t id, std::int64_t open_ms, std::int64_t close_ms, double profit, std::int64_t account = 5) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms) VALUES ({}, {}, 'mt5_close', {}, 'EURUSD', "
                        "'BUY', 1, 1.1, 1.2, {}, {}, {}, 0)",
                        id, account, 100 + id, profit, open_ms, close_ms));
    }
    Result<DayFacts> facts(std::vector<PositionRow> positions = {}, std::optional<std::int64_t> offset = 7200,
                           std::string_view day = "2026-01-30") {
        return build_day_facts(shared(), kAccount, ctx(offset, day), std::move(positions), day_start("2026-01-31"));
    }
    const AccountKey kAccount{"", 5};
};

TEST_F(DayFactsTest, TradesCarriedAndOpenedBeforeWithoutADayRow) {
    const std::int64_t d = day_start();
    trade(1, d - 2 * kHour, d + kHour, 50);           // opened the evening before
    trade(2, d + 9 * kHour, d + 10 * kHour, -20);      // inside the day
    trade(3, d + 20 * kHour, d + kDay + kHour, 5);     // carried out of the day
    trade(4, d - 5 * kDay, d - 4 * kDay, 100);         // an earlier day
    PositionRow a, b;
    a.ticket = 9001;
    a.symbol = "EURUSD";
    a.net = -12.35;
    a.time_ms = d + 11 * kHour;
    a.in_day = true;
    b.ticket = 9002;
    b.net = 2;
    auto f = facts({a, b});
    ASSERT_TRUE(f.has_value()) << f.error().message;
    ASSERT_EQ(f->trades.size(), 2u);
    EXPECT_EQ(f->trades[0].trade.id, 2);  // newest close first
    EXPECT_EQ(f->opened_before, std::vector<std::int64_t>{1});
    ASSERT_EQ(f->carried_out.size(), 1u);
    EXPECT_EQ(f->carried_out[0].trade.id, 3);
    EXPECT_EQ(f->floating, -10.35);
    EXPECT_EQ(f->stats.trades, 2u);
    EXPECT_EQ(f->stats.net, 30.0);
    EXPECT_EQ(f->stats.since_ms, d);
    EXPECT_EQ(f->performance.trades, 2u);
    EXPECT_FALSE(f->comparison.has_value());
    EXPECT_TRUE(f->changes.empty());
    EXPECT_FALSE(f->changed_since_review);
    ASSERT_EQ(f->queue.size(), 2u);
    EXPECT_EQ(f->queue[0].needs, (std::vector<std::string>{"journal", "playbook"}));
    EXPECT_EQ(f->account_label, "Five");
    EXPECT_EQ(f->fingerprint.size(), 64u);
    EXPECT_EQ(f->companion_review, std::nullopt);

    const std::string json = day_facts_json(*f);
    const auto doc = parse_json(json).value();
    // The 20 keys, in order.
    EXPECT_EQ(json.rfind(R"({"context":{)", 0), 0u);
    std::size_t at = 0;
    for (const char* k : {"\"trades\":", "\"opened_before\":[1]", "\"carried_out\":", "\"open_positions\":", "\"floating\":-10.35",
                          "\"stats\":", "\"performance\":", "\"comparison\":null", "\"queue\":", "\"moods\":[]", "\"checks\":[]",
                          "\"fingerprint\":", "\"changed_since_review\":false", "\"changes\":[]", "\"companion_review\":null",
                          "\"notes\":", "\"account_id\":5", "\"account_label\":\"Five\"", "\"legacy_hint\":null}"}) {
        const auto next = json.find(k, at);
        ASSERT_NE(next, std::string::npos) << k;
        at = next;
    }
    EXPECT_EQ(doc["open_positions"][0]["opened_in_day"], true);
    EXPECT_TRUE(doc["open_positions"][1]["open_ms"].is_null());

    // An empty day: empty lists, zero counts, no floating.
    auto empty = facts({}, 7200, "2026-01-20");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->floating.has_value());
    EXPECT_TRUE(empty->trades.empty());
    EXPECT_EQ(empty->stats.trades, 0u);
    EXPECT_EQ(empty->performance.trades, 0u);

    // A deleted account gives an empty label.
    run("PRAGMA foreign_keys = OFF; DELETE FROM trading_accounts WHERE id = 5");
    EXPECT_EQ(facts()->account_label, "");
}

TEST_F(DayFactsTest, ReviewStalenessFollowsThePlanAndReopening) {
    const std::int64_t d = day_start();
    trade(1, d + kHour, d + 2 * kHour, 10);
    std::int64_t day_id = 0;
    {
        auto g = shared().lock();
        day_id = ensure_trading_day_id(g.db(), kAccount, ctx(), 1).value();
    }
    run(fmt::format("INSERT INTO trading_day_plans (id, day_id, version, content, committed_ms, after_trading, "
                    "after_day_end) VALUES (40, {}, 1, '{{\"symbols\":[\"GBPUSD\"],\"max_trades\":3}}', 1, 'no', 'no')",
                    day_id));
    const std::string fp = facts()->fingerprint;
    run(fmt::format("INSERT INTO trading_day_reviews (id, day_id, completed_ms, plan_id, reflection, fingerprint, snapshot)"
                    " VALUES (70, {}, 5, 40, 'calm day', '{}', '{{}}')",
                    day_id, fp));
    auto f = facts();
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->changes.empty());
    ASSERT_TRUE(f->comparison.has_value());
    EXPECT_EQ(f->comparison->plan_id, 40);
    EXPECT_EQ(f->comparison->items[0].actual, "1 trade on symbols not in the plan (EURUSD)");

    // A plan committed after the review makes it stale; reopening clears it.
    run(fmt::format("INSERT INTO trading_day_plans (id, day_id, version, content, committed_ms, after_trading, "
                    "after_day_end) VALUES (41, {}, 2, '{{}}', 9, 'yes', 'no')",
                    day_id));
    f = facts();
    EXPECT_EQ(f->changes, std::vector<std::string>{"The plan changed since you completed the review."});
    EXPECT_TRUE(f->changed_since_review);
    trade(2, d + 3 * kHour, d + 4 * kHour, -5);
    f = facts();
    EXPECT_EQ(f->changes.size(), 2u);
    EXPECT_EQ(f->changes[0], "Trades or their journal and playbook reviews changed since you completed the review.");
    run("UPDATE trading_day_reviews SET reopened_ms = 20 WHERE id = 70");
    EXPECT_TRUE(facts()->changes.empty());

    // The summary request over the same day.
    auto row = load_trading_day_row(shared(), day_id, ctx());
    ASSERT_TRUE(row.has_value());
    const auto block = day_summary_block(*facts(), *row);
    EXPECT_EQ(block["plan"]["written_after_trading"], "yes");
    EXPECT_EQ(block["reflection"], "calm day");
    EXPECT_EQ(block["results"]["closed_trades"], 2);
}

TEST(ReviewChanges, EachCheck) {
    DayReview r;
    r.fingerprint = "f";
    r.plan_id = 4;
    r.context_fp = "c";
    const std::vector<DayReview> reviews{r};
    EXPECT_TRUE(review_changes(reviews, "f", 4, std::string("c")).empty());
    EXPECT_TRUE(review_changes(reviews, "f", 4, std::nullopt).empty());  // categories unreadable: not judged
    EXPECT_EQ(review_changes(reviews, "f", std::nullopt, std::string("c")),
              std::vector<std::string>{"The plan changed since you completed the review."});
    EXPECT_EQ(review_changes(reviews, "g", 4, std::string("d")),
              (std::vector<std::string>{
                  "Trades or their journal and playbook reviews changed since you completed the review.",
                  "Day or trade categories changed since your review."}));
    DayReview old = r;
    old.context_fp.reset();
    old.plan_id.reset();
    EXPECT_TRUE(review_changes({old}, "f", std::nullopt, std::string("zzz")).empty());
    EXPECT_TRUE(review_changes({}, "x", 1, std::nullopt).empty());
}

TEST_F(DayFactsTest, MoodsNeedTheOffsetAndCompanionReviewsTheLocalDay) {
    const std::int64_t d = day_start();
    run(fmt::format("INSERT INTO companion_moods (at_ms, mood, note) VALUES ({}, 'calm', '')", d - 2 * kHour + kHour));
    run(fmt::format("INSERT INTO companion_messages (created_at, role, content, source) VALUES ({0}, 'companion', "
                    "'older', 'review'), ({1}, 'companion', 'newest', 'review'), ({1}, 'user', 'mine', 'review'), "
                    "({2}, 'companion', 'next day', 'review')",
                    d + kHour, d + 5 * kHour, d + kDay + kHour));
    auto f = facts();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->moods.size(), 1u);
    ASSERT_TRUE(f->companion_review.has_value());
    EXPECT_EQ(f->companion_review->text, "newest");

    auto unknown = facts({}, std::nullopt);
    EXPECT_TRUE(unknown->moods.empty());
    EXPECT_EQ(unknown->notes.back(), kNoOffsetMoodNote);

    // Sao Paulo's clock jumped over midnight on 2018-11-04: no companion review for that day.
    set_local_zone("America/Sao_Paulo");
    const std::int64_t skipped = day_start("2018-11-04");
    run(fmt::format("INSERT INTO companion_messages (created_at, role, content, source) VALUES ({}, 'companion', 'x', "
                    "'review')",
                    skipped + 12 * kHour));
    EXPECT_FALSE(facts({}, 7200, "2018-11-04")->companion_review.has_value());
    run(fmt::format("INSERT INTO companion_messages (created_at, role, content, source) VALUES ({}, 'companion', 'y', "
                    "'review')",
                    skipped + kDay + 12 * kHour));
    EXPECT_EQ(facts({}, 7200, "2018-11-05")->companion_review->text, "y");
}

}  // namespace
}  // namespace corvane::trading_day
