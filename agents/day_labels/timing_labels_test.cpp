#include <gtest/gtest.h>

#include "agents/day_labels/timing_labels.hpp"

namespace corvane::day_labels {
namespace {

constexpr std::int64_t kDay = 1'767'225'600'000;  // 2026-01-01 00:00 on the broker's clock
constexpr std::int64_t kEnd = kDay + 86'400'000;
constexpr std::int64_t kHour = 3'600'000;

TEST(PlanTimingLabels, EdgesOfTheCommitWindow) {
    const DayBounds known{kDay, kEnd, 7200};        // broker clock two hours ahead of UTC
    const DayBounds unknown{kDay, kEnd, std::nullopt};
    const DayTrading one_trade{{}, {kDay + 10 * kHour}, {}};
    const std::int64_t at_trade = kDay + 10 * kHour - 7'200'000;  // commit time that is the trade's time on the broker clock
    struct Case {
        const char* what;
        DayTrading trading;
        DayBounds day;
        std::int64_t committed;
        TimingLabels want;
    };
    const Case cases[] = {
        {"no trades, whatever the time", {}, known, kEnd + 5 * kHour, {"no", "yes"}},
        {"offset known: at the first trade", one_trade, known, at_trade, {"yes", "no"}},
        {"offset known: a millisecond before", one_trade, known, at_trade - 1, {"no", "no"}},
        {"no offset: 10 hours before", one_trade, unknown, kDay, {"unknown", "no"}},
        {"no offset: 15 hours before", one_trade, unknown, kDay - 5 * kHour, {"no", "no"}},
        {"no offset: just after the day's end", one_trade, unknown, kEnd + 2 * kHour, {"yes", "unknown"}},
        {"closed on the day, opened before it: counts as the day's start", {{kDay - 5 * kHour}, {}, {}}, known,
         kDay - 7'200'000, {"yes", "no"}},
        {"opened on the day, closed later: its own time", {{}, {kDay + 3 * kHour}, {}}, known, kDay, {"no", "no"}},
        {"a position at the day's end and one without a time are ignored", {{}, {}, {kEnd, std::nullopt}}, known,
         kEnd, {"no", "yes"}},
        {"a position from before the day counts as its start", {{}, {}, {kDay - kHour}}, known, kDay - 7'200'000,
         {"yes", "no"}},
        {"the earliest of all", {{kDay + 9 * kHour}, {kDay + 8 * kHour}, {kDay + 7 * kHour}}, known,
         kDay + 7 * kHour - 7'200'000, {"yes", "no"}},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_timing_labels(c.trading, c.day, c.committed), c.want) << c.what;
}

TEST(PlanTimingLabels, CommitTakesTheDaysTradesFromItsQuery) {
    const DayBounds known{kDay, kEnd, 0};
    const std::vector<std::optional<std::int64_t>> positions = {kDay + kHour, std::nullopt};
    auto labels = commit_timing_labels([] { return Result<DayTradeTimes>(DayTradeTimes{{kDay - kHour}, {}}); }, known,
                                       positions, kDay + 30 * 60'000);
    ASSERT_TRUE(labels);
    EXPECT_EQ(*labels, (TimingLabels{"yes", "no"}));
    // Only the open position counts when the account has no trade on the day.
    labels = commit_timing_labels([] { return Result<DayTradeTimes>(DayTradeTimes{}); }, known, positions, kDay + 30 * 60'000);
    EXPECT_EQ(*labels, (TimingLabels{"no", "no"}));
    EXPECT_EQ(positions.size(), 2u);
    auto failed = commit_timing_labels([]() -> Result<DayTradeTimes> { return fail("no such account: 9"); }, known,
                                       positions, kDay);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no such account: 9");
}

}  // namespace
}  // namespace corvane::day_labels
