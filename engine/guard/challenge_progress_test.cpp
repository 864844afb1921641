#include "engine/guard/challenge_progress.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::engine {
namespace {

using namespace risk;

std::int64_t utc(int y, unsigned m, unsigned d, int h, int mi = 0) {
    auto days = date::sys_days{date::year{y} / date::month{m} / date::day{d}}.time_since_epoch().count();
    return static_cast<std::int64_t>(days) * 86'400'000 + (h * 60 + mi) * 60'000LL;
}

Challenge base(ChallengeRules r = default_challenge_rules()) {
    Challenge c;
    c.id = 7;
    c.name = "Evaluation";
    c.account = "10001";
    c.rules = std::move(r);
    c.start_balance = 10'000;
    c.start_ms = utc(2026, 3, 2, 0);
    c.phase = 1;
    return c;
}

TEST(ChallengeDay, NewYorkFivePmResetAndTheMarchChange) {
    const auto ny = ChallengeZone::NewYork;
    const std::uint32_t reset = 17 * 60;
    // Monday 2 March 2026, New York standard time (UTC-5).
    EXPECT_EQ(challenge_day_of(utc(2026, 3, 2, 21, 59), ny, reset), "2026-03-02");  // 16:59 New York
    EXPECT_EQ(challenge_day_of(utc(2026, 3, 2, 22, 0), ny, reset), "2026-03-03");   // 17:00 New York
    const std::int64_t start = challenge_day_start(utc(2026, 3, 2, 23, 0), ny, reset);  // Monday 18:00
    EXPECT_EQ(start, utc(2026, 3, 2, 22, 0));
    EXPECT_EQ(challenge_next_reset(start, ny, reset), utc(2026, 3, 3, 22, 0));
    // The day that holds the change (Sunday 8 March, 2:00) is 23 hours long.
    const std::int64_t before = challenge_day_start(utc(2026, 3, 8, 12, 0), ny, reset);
    EXPECT_EQ(before, utc(2026, 3, 7, 22, 0));  // Saturday 17:00 EST
    EXPECT_EQ(challenge_next_reset(before, ny, reset), utc(2026, 3, 8, 21, 0));  // Sunday 17:00 EDT
    EXPECT_EQ(challenge_next_reset(before, ny, reset) - before, 23 * 3'600'000LL);
    EXPECT_EQ(challenge_day_of(utc(2026, 3, 8, 21, 0), ny, reset), "2026-03-09");
    // Reset 00:00 UTC: the key is the UTC date.
    EXPECT_EQ(challenge_day_of(utc(2026, 3, 8, 23, 59), ChallengeZone::Utc, 0), "2026-03-08");
    EXPECT_EQ(challenge_day_start(utc(2026, 3, 8, 23, 59), ChallengeZone::Utc, 0), utc(2026, 3, 8, 0));
}

TEST(ChallengeProgress, FloorsConsistencyAndWeekend) {
    ChallengeRules r = default_challenge_rules();
    r.daily_basis = DailyBasis::Higher;
    r.daily_loss_pct = 5;
    r.daily_of_day_start = false;
    r.max_loss_pct = 10;
    r.drawdown = Drawdown::Trailing;
    r.trail_locks_at_start = false;
    r.zone = ChallengeZone::Utc;
    r.reset_hour = 0;
    Challenge c = base(r);
    const std::int64_t now = utc(2026, 3, 4, 12);  // a Wednesday
    c.state.days.push_back({"2026-03-04", 10'000, 10'200, 10'000, false, true, false});
    c.state.equity = 10'100;
    c.state.balance = 10'000;
    c.state.equity_high = 11'500;
    auto o = challenge_overview_at(c, now, 0, 0, std::nullopt);
    EXPECT_EQ(o.day_start_reference, 10'200);
    EXPECT_EQ(o.daily_limit, 500);
    EXPECT_EQ(o.daily_floor, 9'700);
    EXPECT_EQ(o.overall_limit, 1'000);
    EXPECT_EQ(o.overall_floor, 10'500);
    EXPECT_FALSE(o.weekend_window);
    c.rules.daily_of_day_start = true;
    c.rules.trail_locks_at_start = true;
    o = challenge_overview_at(c, now, 0, 0, std::nullopt);
    EXPECT_EQ(o.daily_limit, 510);
    EXPECT_EQ(o.daily_floor, 9'690);
    EXPECT_EQ(o.overall_floor, 10'000);
    c.rules.drawdown = Drawdown::Static;
    EXPECT_EQ(challenge_overview_at(c, now, 0, 0, std::nullopt).overall_floor, 9'000);
    // Reset 00:00: all of Sunday is weekend; with a 17:00 reset Sunday ends at the reset.
    EXPECT_TRUE(challenge_overview_at(c, utc(2026, 3, 8, 23, 0), 0, 0, std::nullopt).weekend_window);
    c.rules.reset_hour = 17;
    EXPECT_FALSE(challenge_overview_at(c, utc(2026, 3, 8, 18, 0), 0, 0, std::nullopt).weekend_window);

    std::vector<ChallengeDay> days{{"a", 10'000, 10'000, 10'400, true, true, false},
                                   {"b", 10'400, 10'400, 10'650, true, true, false},
                                   {"c", 10'650, 10'650, 11'000, true, true, false},
                                   {"d", 11'000, 11'000, 10'900, true, true, false}};
    auto cons = challenge_consistency(days, 30, 10'000, 11'000);
    ASSERT_TRUE(cons);
    EXPECT_EQ(cons->best_day, 400);
    EXPECT_EQ(cons->best_day_key, "a");
    EXPECT_DOUBLE_EQ(*cons->ratio_pct, 40);
    EXPECT_FALSE(cons->ok);
    EXPECT_NEAR(*cons->profit_needed, 1'333.33, 0.01);
    EXPECT_FALSE(challenge_consistency(days, 0, 10'000, 11'000));

    auto json = parse_json(challenge_overview_json(o));
    ASSERT_TRUE(json) << challenge_overview_json(o);
    EXPECT_EQ((*json)["rules"]["zone"], "utc");
    EXPECT_TRUE((*json)["consistency"].is_null());
}

TEST(ChallengeProgress, EvaluationPassesFailsAndEstimatesTheDay) {
    ChallengeRules r = default_challenge_rules();
    r.targets_pct = {10.0, 5.0};
    r.min_trading_days = 2;
    r.daily_loss_pct = 5;
    r.max_loss_pct = 10;
    r.drawdown = Drawdown::Static;
    r.zone = ChallengeZone::NewYork;
    Challenge c = base(r);

    // Day 1: starts flat, a position opens: traded.
    std::int64_t t = utc(2026, 3, 2, 15);
    auto ev = evaluate_challenge(c, t, 10'000, 10'000, 0.0, 0u);
    EXPECT_TRUE(ev.changed);
    ASSERT_EQ(c.state.days.size(), 1u);
    EXPECT_TRUE(c.state.days[0].start_flat);
    EXPECT_FALSE(c.state.days[0].traded);
    evaluate_challenge(c, t + 60'000, 10'050, 10'000, 50.0, 1u);
    EXPECT_TRUE(c.state.days[0].traded);
    EXPECT_EQ(challenge_pass_missing(c),
              (std::vector<std::string>{"profit target: balance and equity at 11000.00 or more",
                                        "1 more trading day(s)"}));

    // The app was closed over the reset: the first reply 2 hours after it estimates the day.
    t = utc(2026, 3, 3, 0);  // 19:00 New York, day of 3 March began at 22:00 UTC on the 2nd
    ev = evaluate_challenge(c, t, 10'600, 10'500, 100.0, 1u);
    ASSERT_EQ(c.state.days.size(), 2u);
    EXPECT_TRUE(c.state.days[1].estimated);
    EXPECT_EQ(c.state.days[1].start_balance, 10'500);
    EXPECT_EQ(c.state.days[1].start_equity, 10'600);

    // The next day: target and days met -> passed, with its notice.
    t = utc(2026, 3, 3, 22, 4);  // 4 minutes after the reset
    evaluate_challenge(c, t, 11'000, 11'000, 0.0, 0u);
    EXPECT_FALSE(c.state.days.back().estimated);
    ev = evaluate_challenge(c, t + 60'000, 11'050, 11'050, 0.0, 0u);
    ASSERT_EQ(ev.notices.size(), 1u);
    EXPECT_EQ(ev.notices[0].code, "CHALLENGE_PASSED");
    EXPECT_EQ(ev.notices[0].text,
              "Challenge Evaluation phase 1 passed. Check the result with your firm before starting the next phase.");
    EXPECT_EQ(c.state.status, "passed");
    // A passed challenge follows the figures but reports nothing.
    ev = evaluate_challenge(c, t + 120'000, 9'000, 9'000, 0.0, 0u);
    EXPECT_FALSE(ev.changed);
    EXPECT_TRUE(ev.notices.empty());
    EXPECT_EQ(c.state.equity, 9'000);

    // A fresh phase: equity exactly at the static floor fails it.
    Challenge f = base(r);
    f.rules.daily_loss_pct = 0;
    evaluate_challenge(f, utc(2026, 3, 2, 15), 10'000, 10'000, 0.0, 0u);
    ev = evaluate_challenge(f, utc(2026, 3, 2, 16), 9'000, 10'000, -1'000.0, 1u);
    ASSERT_EQ(ev.notices.size(), 1u);
    EXPECT_EQ(ev.notices[0].code, "CHALLENGE_FAILED");
    EXPECT_EQ(ev.notices[0].text,
              "Challenge Evaluation phase 1 failed: maximum loss: equity 9000.00 reached the floor 9000.00 (10% below "
              "the starting balance). New orders on this account are blocked until you end the challenge.");
    // Daily loss: 5% of 10,000 from a 10,000 day start.
    Challenge d = base(r);
    evaluate_challenge(d, utc(2026, 3, 2, 15), 10'000, 10'000, 0.0, 0u);
    ev = evaluate_challenge(d, utc(2026, 3, 2, 16), 9'500.0, 10'000, -500.0, 1u);
    ASSERT_EQ(ev.notices.size(), 1u);
    EXPECT_EQ(d.state.reason, "daily loss limit: equity 9500.00 reached the day's floor 9500.00 (5% from 10000.00)");
}

TEST(ChallengeProgress, NoTargetNeverPassesNorTimesOut) {
    ChallengeRules r = default_challenge_rules();
    r.targets_pct = {};
    r.max_days = 1;
    r.daily_loss_pct = 0;
    r.max_loss_pct = 0;
    Challenge c = base(r);
    auto ev = evaluate_challenge(c, c.start_ms + 5 * 86'400'000LL, 20'000, 20'000, 0.0, 0u);
    EXPECT_TRUE(ev.notices.empty());
    EXPECT_TRUE(challenge_pass_missing(c).empty());
    EXPECT_EQ(c.state.status, "active");
}

}  // namespace
}  // namespace corvane::engine
