#include "agents/market/hours.hpp"

#include <gtest/gtest.h>

#include "agents/market/bars.hpp"

namespace corvane::market {
namespace {

// 2025.03.03 is a Monday.
constexpr std::int64_t kMonday = 1740960000;
constexpr std::int64_t H = 3600;

std::vector<std::int64_t> hourly_weeks(int weeks, int first_slot, int last_slot) {
    std::vector<std::int64_t> out;
    for (int w = 0; w < weeks; ++w)
        for (int s = first_slot; s <= last_slot; ++s) out.push_back(kMonday + w * 604800 + s * H);
    return out;
}

TEST(MarketHours, LearnedOrAssumed) {
    EXPECT_EQ(weekday_of(kMonday), 0);
    EXPECT_EQ(weekday_of(-1), 2);  // 1969.12.31 was a Wednesday
    EXPECT_EQ(hour_of(-1), 23);

    // Monday 00:00 to Friday 23:00 for four weeks.
    auto four = hourly_weeks(4, 0, 4 * 24 + 23);
    auto learned = learn_market_hours(four, H);
    EXPECT_TRUE(learned.learned);
    EXPECT_EQ(learned.weeks, 4u);
    EXPECT_TRUE(learned.open_slots[0]);
    EXPECT_TRUE(learned.open_slots[4 * 24 + 22]);
    EXPECT_FALSE(learned.open_slots[5 * 24]);

    // Three weeks trading on Sundays: the forex week is assumed.
    auto three = hourly_weeks(3, 0, 167);
    auto assumed = learn_market_hours(three, H);
    EXPECT_FALSE(assumed.learned);
    EXPECT_FALSE(assumed.open_slots[0]);
    EXPECT_TRUE(assumed.open_slots[1]);
    EXPECT_TRUE(assumed.open_slots[116]);
    EXPECT_FALSE(assumed.open_slots[117]);
    EXPECT_FALSE(assumed.open_slots[6 * 24 + 5]);

    auto daily = learn_market_hours(std::vector<std::int64_t>{kMonday}, 86400);
    EXPECT_TRUE(daily.daily);
    EXPECT_EQ(daily.open_slots.size(), 7u);
    EXPECT_TRUE(learn_market_hours(std::vector<std::int64_t>{kMonday}, 604800).every_bar);
}

TEST(MarketHours, Holidays) {
    struct Case {
        const char* day;
        bool holiday;
    };
    const Case cases[] = {
        {"2025.01.01", true},  {"2025.12.24", true},  {"2025.12.25", true}, {"2025.12.26", true},
        {"2025.12.31", true},  {"2025.04.18", true},  {"2025.04.21", true}, {"2025.04.20", false},
        {"2024.03.29", true},  {"2024.04.01", true},  {"2025.12.27", false}, {"1969.12.31", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_market_holiday(*parse_mt_time(c.day) + 3600), c.holiday) << c.day;
    EXPECT_FALSE(is_market_holiday(INT64_MAX));
}

TEST(GapScan, HolesWhileTheMarketWasOpen) {
    MarketHours all;
    all.open_slots.assign(168, true);
    const std::int64_t tue10 = kMonday + 86400 + 10 * H;
    std::vector<std::int64_t> h1 = {tue10, tue10 + 3 * H};
    auto scan = scan_gaps(h1, H, all);
    ASSERT_EQ(scan.gaps.size(), 1u);
    EXPECT_EQ(scan.gaps[0].missing, 2u);
    EXPECT_EQ(scan.gaps[0].from, "2025.03.04 11:00");
    EXPECT_EQ(scan.gaps[0].to, "2025.03.04 12:00");

    // M1: 14 missing in a row are not a gap, 15 are.
    EXPECT_TRUE(scan_gaps(std::vector<std::int64_t>{tue10, tue10 + 15 * 60}, 60, all).gaps.empty());
    EXPECT_EQ(scan_gaps(std::vector<std::int64_t>{tue10, tue10 + 16 * 60}, 60, all).missing, 15u);
    // M5: two missing no, three yes.
    EXPECT_TRUE(scan_gaps(std::vector<std::int64_t>{tue10, tue10 + 3 * 300}, 300, all).gaps.empty());
    EXPECT_EQ(scan_gaps(std::vector<std::int64_t>{tue10, tue10 + 4 * 300}, 300, all).missing, 3u);

    // D1 missing Christmas and Boxing Day.
    MarketHours weekdays;
    weekdays.daily = true;
    weekdays.open_slots = {true, true, true, true, true, false, false};
    const std::int64_t dec24 = *parse_mt_time("2025.12.24");
    auto xmas = scan_gaps(std::vector<std::int64_t>{dec24, dec24 + 3 * 86400}, 86400, weekdays);
    EXPECT_TRUE(xmas.gaps.empty());
    EXPECT_EQ(xmas.holiday_missing, 2u);
    // A weekend is no hole.
    const std::int64_t fri = kMonday + 4 * 86400;
    EXPECT_TRUE(scan_gaps(std::vector<std::int64_t>{fri, fri + 3 * 86400}, 86400, weekdays).gaps.empty());

    // The window only touches the end of a long hole: judged on the whole hole, counted inside.
    std::vector<std::int64_t> m1 = {tue10, tue10 + 100 * 60};
    auto end = scan_gaps(m1, 60, all, tue10 + 95 * 60, tue10 + 200 * 60);
    ASSERT_EQ(end.gaps.size(), 1u);
    EXPECT_EQ(end.gaps[0].missing, 5u);
    EXPECT_EQ(end.gaps[0].from_t, tue10 + 95 * 60);
}

TEST(GapScan, WeeklyAndCapped) {
    MarketHours weekly;
    weekly.every_bar = true;
    const std::int64_t w0 = kMonday;
    EXPECT_EQ(scan_gaps(std::vector<std::int64_t>{w0, w0 + 4 * 604800}, 604800, weekly).missing, 3u);

    MarketHours all;
    all.open_slots.assign(168, true);
    // A hole of decades of one-minute bars stops at the limit.
    std::vector<std::int64_t> decades = {0, std::int64_t{60} * 30'000'000};
    auto scan = scan_gaps(decades, 60, all);
    EXPECT_TRUE(scan.capped);
    ASSERT_EQ(scan.gaps.size(), 1u);
}

}  // namespace
}  // namespace corvane::market
