#include "engine/risk/challenge_check.hpp"

#include <gtest/gtest.h>

#include "engine/risk/test_support.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::risk {
namespace {

using testing::eurusd_snapshot;
using testing::order;
using testing::position;

// New York winter: 2026-01-09 is a Friday; UTC = New York + 5 h.
std::int64_t ny_winter(unsigned day, int hour, int minute) {
    return 1'767'225'600'000LL + (static_cast<std::int64_t>(day) - 1) * 86'400'000LL +
           (hour + 5) * 3'600'000LL + minute * 60'000LL;
}

Challenge base_challenge() {
    Challenge c;
    c.name = "Test";
    c.account = "1001";
    c.start_balance = 100000;
    c.rules = default_challenge_rules();
    return c;
}

ChallengeInputs inputs(Challenge c, std::vector<Blackout> news = {}) { return ChallengeInputs{std::move(c), std::move(news)}; }

TEST(ChallengeChecks, OnlyTheChallengesAccountAndNewOrders) {
    ChallengeCell cell;
    auto c = base_challenge();
    c.state.status = "failed";
    c.state.reason = "daily loss";
    cell.set(c);
    EXPECT_FALSE(active_challenge(cell, std::string("1002")));
    EXPECT_FALSE(active_challenge(cell, std::nullopt));
    ASSERT_TRUE(active_challenge(cell, std::string("1001")));

    auto other = challenge_inputs(cell, std::string("1002"));
    EXPECT_FALSE(challenge_checks(other, order("EURUSD", 1, 100), nullptr, ny_winter(6, 12, 0)));
    auto mine = challenge_inputs(cell, std::string("1001"));
    auto v = challenge_checks(mine, order("EURUSD", 1, 100), nullptr, ny_winter(6, 12, 0));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_FAILED");
    EXPECT_EQ(v->message, "the challenge failed (daily loss); end it on the Challenge page to trade this account without it");
    EXPECT_FALSE(challenge_checks(mine, testing::modify(1, 1.0), nullptr, ny_winter(6, 12, 0)));
    EXPECT_FALSE(challenge_checks(mine, engine::cmd::ClosePartial{1, 1}, nullptr, ny_winter(6, 12, 0)));
    EXPECT_EQ(challenge_block_reason(c, 0), "challenge failed: daily loss");
}

TEST(ChallengeChecks, MaxLotsWeekendNewsAndStop) {
    auto c = base_challenge();
    c.rules.max_lots = 1;
    const auto now = ny_winter(6, 12, 0);
    EXPECT_FALSE(challenge_checks(inputs(c), order("EURUSD", 1, 100), nullptr, now));
    auto v = challenge_checks(inputs(c), order("EURUSD", 1.01, 100), nullptr, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_MAX_LOTS");
    EXPECT_EQ(v->message, "1.01 lots is above the challenge's 1 lot limit");

    c.rules.no_weekend = true;
    struct W {
        unsigned day;
        int hour, minute;
        bool refused;
    };
    for (auto w : {W{9, 15, 59, false}, W{9, 16, 0, true}, W{10, 0, 0, true}, W{10, 23, 59, true},
                   W{11, 16, 59, true}, W{11, 17, 0, false}}) {
        auto r = challenge_checks(inputs(c), order("EURUSD", 1, 100), nullptr, ny_winter(w.day, w.hour, w.minute));
        EXPECT_EQ(r.has_value(), w.refused) << w.day << " " << w.hour << ":" << w.minute;
        if (r) {
            EXPECT_EQ(r->code, "CHALLENGE_WEEKEND");
            EXPECT_EQ(r->message, "the challenge allows no weekend holding: no new orders from Friday 16:00 firm time "
                                  "until the market reopens");
        }
    }
    c.rules.reset_hour = 0;
    EXPECT_TRUE(challenge_checks(inputs(c), order("EURUSD", 1, 100), nullptr, ny_winter(11, 23, 59)));
    c.rules.no_weekend = false;

    c.rules.no_news = true;
    c.rules.news_minutes = 30;
    std::vector<Blackout> news = {Blackout{0, now - 60'000, now + 60'000, {"USD"}, "", "challenge"}};
    v = challenge_checks(inputs(c, news), order("EURUSD", 1, 100), nullptr, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_NEWS");
    EXPECT_EQ(v->message, "the challenge restricts news trading: high-impact release (±30 min)");
    EXPECT_FALSE(challenge_checks(inputs(c, news), order("EURGBP", 1, 100), nullptr, now));
    c.rules.no_news = false;

    v = challenge_checks(inputs(c), order("EURUSD", 1, 0), nullptr, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_STOP_REQUIRED");
    c.rules.daily_loss_pct = 0;
    c.rules.max_loss_pct = 0;
    auto snap = eurusd_snapshot();
    EXPECT_FALSE(challenge_checks(inputs(c), order("EURUSD", 1, 0), &snap, now));
}

TEST(ChallengeChecks, FloorsAndRooms) {
    auto c = base_challenge();
    c.rules.zone = ChallengeZone::Utc;
    c.rules.reset_hour = 0;
    const std::int64_t now = 1'767'614'400'000;  // 2026-01-05 12:00 UTC
    c.state.days.push_back(ChallengeDay{"2026-01-05", 100000, 100500, 100000});
    auto f = challenge_floors(c, now);
    ASSERT_TRUE(f.daily_floor);
    EXPECT_DOUBLE_EQ(*f.daily_floor, 95500);
    EXPECT_DOUBLE_EQ(*f.overall_floor, 90000);
    EXPECT_DOUBLE_EQ(f.buffer, 500);

    c.state.equity = 96000;  // daily room 500 = the buffer
    auto v = challenge_checks(inputs(c), order("EURUSD", 0.01, 10), nullptr, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_DAILY_LOSS");
    EXPECT_EQ(v->message, "only 500.00 left today before the challenge's daily loss limit, inside the 500.00 safety buffer");
    EXPECT_EQ(challenge_block_reason(c, now),
              "challenge: no room left today before the daily loss limit (safety buffer included)");
    c.state.equity = 96000.01;
    EXPECT_FALSE(challenge_checks(inputs(c), order("EURUSD", 0.01, 10), nullptr, now));
    EXPECT_FALSE(challenge_block_reason(c, now));

    // Without today's day record only the overall floor holds.
    auto no_day = c;
    no_day.state.days.clear();
    no_day.state.equity = 90400;
    v = challenge_checks(inputs(no_day), order("EURUSD", 0.01, 10), nullptr, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_MAX_LOSS");
    EXPECT_EQ(v->message, "only 400.00 left before the challenge's maximum loss, inside the 500.00 safety buffer");

    // Trailing floors.
    auto t = base_challenge();
    t.rules.drawdown = Drawdown::Trailing;
    t.rules.max_loss_pct = 6;
    t.state.equity_high = 104000;
    EXPECT_DOUBLE_EQ(*challenge_floors(t, now).overall_floor, 98000);
    t.rules.trail_locks_at_start = false;
    t.state.equity_high = 110000;
    EXPECT_DOUBLE_EQ(*challenge_floors(t, now).overall_floor, 104000);
    t.state.equity_high = 90000;
    EXPECT_DOUBLE_EQ(*challenge_floors(t, now).overall_floor, 94000);
}

TEST(ChallengeChecks, SnapshotPositionsAndRoom) {
    auto c = base_challenge();
    c.rules.zone = ChallengeZone::Utc;
    c.rules.reset_hour = 0;
    c.rules.max_positions = 3;
    const std::int64_t now = 1'767'614'400'000;
    c.state.days.push_back(ChallengeDay{"2026-01-05", 100000, 100000, 100000});
    auto snap = eurusd_snapshot();
    snap.equity = 96300;  // daily floor 95,000: room 1,300, usable 800 after the 500 buffer
    snap.rows = {position(1, "GBPUSD", "BUY", 0.1), position(2, "GBPUSD", "BUY", 0.1),
                 position(3, "GBPUSD", "BUYLIMIT", 0.1)};
    EXPECT_FALSE(challenge_checks(inputs(c), order("EURUSD", 1, 800), &snap, now));
    snap.rows.push_back(position(4, "USDJPY", "SELL", 0.1));
    auto v = challenge_checks(inputs(c), order("EURUSD", 1, 800), &snap, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_MAX_POSITIONS");
    EXPECT_EQ(v->message, "3 positions open (challenge limit 3)");
    c.rules.max_positions = 0;

    // Worst case within the tolerance passes; one more point is refused.
    EXPECT_FALSE(challenge_checks(inputs(c), order("EURUSD", 1.0000000000001, 800), &snap, now));
    v = challenge_checks(inputs(c), order("EURUSD", 1, 801), &snap, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_ROOM");
    EXPECT_EQ(v->message, "the stop would lose 801.00; the challenge leaves 800.00 today before the daily loss limit "
                          "after the 500.00 safety buffer (open trades included)");

    // The overall floor binds when it is nearer.
    auto near_overall = c;
    near_overall.state.days.clear();
    snap.equity = 91300;
    v = challenge_checks(inputs(near_overall), order("EURUSD", 1, 801), &snap, now);
    ASSERT_TRUE(v);
    EXPECT_NE(v->message.find("leaves 800.00 before the maximum loss"), std::string::npos) << v->message;

    snap.spec->tick_value = 0;
    v = challenge_checks(inputs(c), order("EURUSD", 1, 10), &snap, now);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->code, "CHALLENGE_RISK_UNKNOWN");
}

}  // namespace
}  // namespace corvane::risk

namespace corvane::risk {
namespace {

TEST(ChallengeChecks, TheEnginesAccountPicksTheChallenge) {
    engine::EngineFixture fx;
    ChallengeCell cell;
    auto c = base_challenge();
    c.account = fx.login;
    cell.set(c);
    EXPECT_FALSE(challenge_account(*fx.engine));
    EXPECT_FALSE(challenge_inputs(cell, challenge_account(*fx.engine)).challenge);
    fx.poll();  // the Expert Advisor's first poll binds its account
    EXPECT_EQ(challenge_account(*fx.engine), fx.login);
    EXPECT_TRUE(challenge_inputs(cell, challenge_account(*fx.engine)).challenge);
}

}  // namespace
}  // namespace corvane::risk
