#include "core/time/time.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include <limits>

#include "core/time/clock.hpp"

namespace corvane {
namespace {

TEST(Time, CivilRoundTrip) {
    struct Case {
        std::int64_t ms;
        const char* text;
        int iso_weekday;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00.000", 4},
        {999, "1970-01-01 00:00:00.999", 4},
        {-1, "1969-12-31 23:59:59.999", 3},
        {951782400000, "2000-02-29 00:00:00.000", 2},
        {1773065107123, "2026-03-09 14:05:07.123", 1},
        {4102444799000, "2099-12-31 23:59:59.000", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_utc(c.ms, "%F %T.%3f"), c.text);
        auto t = utc_civil(c.ms);
        EXPECT_EQ(t.iso_weekday, c.iso_weekday) << c.text;
        EXPECT_EQ(utc_ms(t), c.ms);
    }
    EXPECT_TRUE(is_valid_date(2024, 2, 29));
    EXPECT_FALSE(is_valid_date(2100, 2, 29));
}

TEST(Time, Texts) {
    EXPECT_EQ(rfc3339_micros(1773065107123456), "2026-03-09T14:05:07.123456Z");
    EXPECT_EQ(rfc3339_micros(5), "1970-01-01T00:00:00.000005Z");
    EXPECT_EQ(rfc3339_ms(1773065107123), "2026-03-09T14:05:07.123Z");
    EXPECT_EQ(utc_date_text(1773065107123), "2026-03-09");
    EXPECT_EQ(format_utc(1773065107123, "%Y%m%d-%H%M%S %a %A %b %B %j %u %w %y %I%p %z %Z %%"),
              "20260309-140507 Mon Monday Mar March 068 1 1 26 02PM +0000 UTC %");
    EXPECT_EQ(utc_day_start_ms(1773065107123), 1773014400000);
    EXPECT_EQ(next_utc_day_start_ms(1773014400000), 1773014400000 + 86400000);
    EXPECT_EQ(utc_day_start_ms(-1), -86400000);
}

TEST(Time, ZonesAcrossDaylightSaving) {
    struct Case {
        const char* utc;  // yyyy-mm-dd HH:MM:SS
        const char* zone;
        const char* local;
    };
    const Case cases[] = {
        {"2024-03-31 00:59:59", "Europe/Berlin", "2024-03-31 01:59:59 CET +0100"},
        {"2024-03-31 01:00:00", "Europe/Berlin", "2024-03-31 03:00:00 CEST +0200"},
        {"2024-03-31 01:00:00", "Europe/Athens", "2024-03-31 04:00:00 EEST +0300"},
        {"2024-11-03 06:00:00", "America/New_York", "2024-11-03 01:00:00 EST -0500"},
        {"2024-07-01 12:00:00", "Europe/London", "2024-07-01 13:00:00 BST +0100"},
    };
    for (const auto& c : cases) {
        CivilTime t{};
        ASSERT_EQ(sscanf(c.utc, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second), 6);
        auto s = format_in_zone(utc_ms(t), c.zone, "%F %T %Z %z");
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(*s, c.local);
        auto z = to_zone(utc_ms(t), c.zone);
        EXPECT_EQ(*from_zone(z->local, c.zone, LocalChoice::Latest), utc_ms(t)) << c.utc;
    }
    EXPECT_FALSE(zone_exists("Mars/Olympus"));
    EXPECT_EQ(to_zone(0, "Mars/Olympus").error().message, "unknown time zone Mars/Olympus");
}

TEST(Time, SkippedAndRepeatedLocalTimes) {
    CivilTime skipped{2024, 3, 31, 2, 30, 0, 0};
    auto refused = from_zone(skipped, "Europe/Berlin", LocalChoice::Refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "2024-03-31 02:30:00 does not exist in Europe/Berlin");
    EXPECT_EQ(format_utc(*from_zone(skipped, "Europe/Berlin"), "%F %T"), "2024-03-31 01:00:00");

    CivilTime repeated{2024, 10, 27, 2, 30, 0, 0};
    EXPECT_FALSE(from_zone(repeated, "Europe/Berlin", LocalChoice::Refuse));
    EXPECT_EQ(format_utc(*from_zone(repeated, "Europe/Berlin", LocalChoice::Earliest), "%T"), "00:30:00");
    EXPECT_EQ(format_utc(*from_zone(repeated, "Europe/Berlin", LocalChoice::Latest), "%T"), "01:30:00");
}

TEST(Time, LocalZoneOverride) {
    set_local_zone("Asia/Tokyo");
    EXPECT_EQ(local_zone_name(), "Asia/Tokyo");
    EXPECT_EQ(format_local(0, "%Y%m%d-%H%M%S"), "19700101-090000");
    EXPECT_EQ(from_local(CivilTime{1970, 1, 1, 9, 0, 0, 5}), 5);
    set_local_zone("");
    EXPECT_FALSE(local_zone_name().empty());
}

TEST(Time, UtcDateFromMs) {
    // 2023-11-14 22:13:20 UTC, a Tuesday, day 318 of the year.
    EXPECT_EQ(utc_date_from_ms(1'700'000'000'000), (UtcDate{2023, 11, 14, 318, 2}));
    EXPECT_EQ(format_utc(1'700'000'000'000, "%Y-%m-%d %H:%M:%S"), "2023-11-14 22:13:20");
    // One millisecond before the epoch is the last day of 1969 (floor division), a Wednesday.
    EXPECT_EQ(utc_date_from_ms(-1), (UtcDate{1969, 12, 31, 365, 3}));
    EXPECT_EQ(utc_date_from_ms(951'782'400'000), (UtcDate{2000, 2, 29, 60, 2}));
    // Outside the four-digit calendar: 1970-01-01.
    EXPECT_EQ(utc_date_from_ms(std::numeric_limits<std::int64_t>::max()), UtcDate{});
    EXPECT_EQ(utc_date_from_ms(std::numeric_limits<std::int64_t>::min()), UtcDate{});
    EXPECT_TRUE(utc_in_calendar_range(253'402'300'799'999));
    EXPECT_FALSE(utc_in_calendar_range(253'402'300'800'000));
    EXPECT_EQ(utc_date_from_ms(253'402'300'799'999), (UtcDate{9999, 12, 31, 365, 5}));
    // The day without padding.
    EXPECT_EQ(format_utc(1'741'000'000'000, "%-d %b %Y"), "3 Mar 2025");
    EXPECT_EQ(format_utc(1'700'000'000'000, "%-d %b %Y %-x"), "14 Nov 2023 %-x");
}

TEST(Time, ClockReadsEpochMs) {
    auto a = now_ms();
    EXPECT_GT(a, 1'600'000'000'000);
    EXPECT_LE(now_us() / 1000 - a, 1000);
    ManualClock c(10);
    c.advance_ms(5);
    EXPECT_EQ(c.now_ms(), 15);
}

}  // namespace
}  // namespace corvane
