#include "app/journal/refresh.hpp"

#include <gtest/gtest.h>

namespace corvane::journal {
namespace {

using performance::TradeRow;

constexpr std::int64_t kNow = 1'760'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

TradeRow closed(std::int64_t id, double net, std::optional<double> r = std::nullopt, std::int64_t seen_ago = kHour) {
    TradeRow t;
    t.id = id;
    t.profit = net;
    t.r = r;
    t.close_ms = kNow - 100'000 + id;  // a higher id closed later
    t.seen_ms = kNow - seen_ago;
    return t;
}

TEST(LossStreak, CountingRule) {
    struct Case {
        const char* name;
        std::vector<TradeRow> trades;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {"three losses", {closed(1, -1), closed(2, -1), closed(3, -1)}, 3},
        {"a win ends the walk", {closed(1, -1), closed(2, 5), closed(3, -1), closed(4, -1)}, 2},
        {"zero ends the walk", {closed(1, -1), closed(2, 0), closed(3, -1)}, 1},
        {"a scratch is passed over", {closed(1, -1), closed(2, -1, -0.05), closed(3, -1)}, 2},
        {"R exactly -0.1 counts", {closed(1, -1), closed(2, -1, -0.1), closed(3, -1)}, 3},
        {"no R counts", {closed(1, -1, std::nullopt), closed(2, -1, -2.0)}, 2},
        {"first seen too long ago", {closed(1, -1), closed(2, -1, std::nullopt, 15 * 24 * kHour), closed(3, -1)}, 2},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(loss_streak(c.trades, kNow).count, c.count) << c.name;

    // Same close time: the higher id is newer.
    auto a = closed(1, -1);
    auto b = closed(2, 3);
    b.close_ms = a.close_ms;
    EXPECT_EQ(loss_streak(std::vector{a, b}, kNow).count, 0u);
    // The newest counted loss gives the time the pause runs from.
    auto s = loss_streak(std::vector{closed(1, -1, std::nullopt, 3 * kHour), closed(2, -1, -0.01, 10),
                                     closed(3, -1, std::nullopt, kHour)},
                         kNow);
    EXPECT_EQ(s, (LossStreak{2, kNow - kHour}));
}

TEST(LossStreak, PauseLengthAndTheStepOverThePauseInForce) {
    EXPECT_EQ(streak_pause({3, kNow - kHour}, kNow), std::nullopt);
    EXPECT_EQ(streak_pause({4, kNow - kHour}, kNow),
              (StreakPause{kNow + 23 * kHour, "4 losing trades in a row (24 h pause)"}));
    EXPECT_EQ(streak_pause({6, kNow - kHour}, kNow),
              (StreakPause{kNow + 71 * kHour, "6 losing trades in a row (72 h pause)"}));
    EXPECT_EQ(streak_pause({5, kNow - 24 * kHour}, kNow), std::nullopt);  // not later than now

    const StreakPause want{kNow + 10, "4 losing trades in a row (24 h pause)"};
    struct Case {
        const char* name;
        std::optional<StreakPause> want;
        std::optional<std::int64_t> until;
        std::string reason;
        PauseStep step;
    };
    const std::vector<Case> cases = {
        {"nothing in force", want, std::nullopt, "", PauseStep::Set},
        {"same end", want, kNow + 10, "anything", PauseStep::Keep},
        {"marked, other end", want, kNow + 99, "5 losing trades in a row (24 h pause)", PauseStep::Set},
        {"unmarked, earlier end", want, kNow + 5, "by hand", PauseStep::Set},
        {"unmarked, later end: never shortened", want, kNow + 99, "by hand", PauseStep::Keep},
        {"no streak, marked pause lifted", std::nullopt, kNow + 99, "4 losing trades in a row (24 h pause)",
         PauseStep::Lift},
        {"no streak, unmarked pause kept", std::nullopt, kNow + 99, "by hand", PauseStep::Keep},
        {"no streak, no pause", std::nullopt, std::nullopt, "4 losing trades in a row", PauseStep::Keep},
    };
    for (const auto& c : cases) EXPECT_EQ(loss_streak_step(c.want, c.until, c.reason), c.step) << c.name;
}

TEST(LastJournalSync, SuccessClearsTheErrorAndAFailureKeepsTheTime) {
    note_journal_sync_success(5);
    note_journal_sync_failure("MetaTrader is not connected");
    EXPECT_EQ(last_journal_sync(), (LastSync{5, "MetaTrader is not connected"}));
    note_journal_sync_success(9);
    EXPECT_EQ(last_journal_sync(), (LastSync{9, std::nullopt}));
}

}  // namespace
}  // namespace corvane::journal
