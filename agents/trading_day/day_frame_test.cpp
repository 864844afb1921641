#include "agents/trading_day/day_frame.hpp"

#include <gtest/gtest.h>

#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

std::int64_t day_of(std::string_view text) {
    auto n = parse_day(text);
    EXPECT_TRUE(n.has_value()) << text;
    return n.value_or(0);
}

// Noon UTC of a day.
std::int64_t noon(std::string_view text) { return day_of(text) * kDayMs + 43'200'000; }

TEST(DayText, OneReaderForEveryDayText) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    for (const Case& c : std::initializer_list<Case>{
             {"2026-01-31", "2026-01-31"},
             {"2026-1-5", "2026-01-05"},  // unpadded month and day read as that date
             {"2024-02-29", "2024-02-29"},
             {"1969-12-31", "1969-12-31"},
             {"0999-01-01", "0999-01-01"},
             {"2026-02-30", nullptr},  // impossible date
             {"2026-13-01", nullptr},
             {"2026-01-31x", nullptr},
             {" 2026-01-31", nullptr},  // callers trim
             {"2026/01/31", nullptr},
             {"20260-01-01", nullptr},
             {"2026-001-01", nullptr},
             {"", nullptr},
             {"-2026-01-01", nullptr},
         }) {
        auto got = normalise_day(c.text);
        if (c.stored)
            EXPECT_EQ(got, std::optional<std::string>(c.stored)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
    // Day numbers count from 1970-01-01, floor before it.
    EXPECT_EQ(day_of("1970-01-01"), 0);
    EXPECT_EQ(day_of("1969-12-31"), -1);
    EXPECT_EQ(day_text(-1), "1969-12-31");
}

TEST(OffsetLabel, Cases) {
    for (auto [s, label] : std::initializer_list<std::pair<std::int64_t, const char*>>{
             {7200, "UTC+2"},
             {0, "UTC+0"},
             {-18000, "UTC-5"},
             {19800, "UTC+5:30"},
             {-1800, "UTC-0:30"},
             {3630, "UTC+1"},
             {3660, "UTC+1:01"},
             {59, "UTC+0"},
         })
        EXPECT_EQ(offset_label(s), label) << s;
    EXPECT_EQ(offset_label(std::numeric_limits<std::int64_t>::min()).substr(0, 4), "UTC-");
}

TEST(BrokerClockNotes, OffsetUnknown) {
    const auto now = noon("2026-01-31");
    auto c = broker_clock_notes(day_of("2026-01-31"), std::nullopt, now);
    EXPECT_FALSE(c.offset_known);
    EXPECT_FALSE(c.approximate);
    EXPECT_FALSE(c.utc_start_ms.has_value());
    EXPECT_FALSE(c.utc_end_ms.has_value());
    EXPECT_EQ(c.broker_today, "2026-01-31");
    EXPECT_TRUE(c.is_today);
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(c.notes[0].rfind("Your broker clock's offset from UTC hasn't been measured yet", 0), 0u);
    EXPECT_EQ(c.rules.size(), 5u);
    EXPECT_EQ(c.start_ms, 1'769'817'600'000);
    EXPECT_EQ(c.end_ms, 1'769'904'000'000);
}

TEST(BrokerClockNotes, KnownOffsets) {
    // 23:00 UTC on the 30th is already the 31st on a UTC+2 clock.
    const auto now = day_of("2026-01-30") * kDayMs + 23 * 3'600'000;
    auto today = broker_clock_notes(day_of("2026-01-31"), 7200, now);
    EXPECT_TRUE(today.is_today);
    EXPECT_FALSE(today.approximate);
    EXPECT_TRUE(today.notes.empty());
    EXPECT_EQ(today.utc_start_ms, 1'769'810'400'000);
    EXPECT_EQ(today.utc_end_ms, 1'769'810'400'000 + kDayMs);

    // Negative offset: the broker is still on the 30th.
    auto west = broker_clock_notes(day_of("2026-01-31"), -18000, now);
    EXPECT_EQ(west.broker_today, "2026-01-30");
    EXPECT_TRUE(west.is_future);
    EXPECT_TRUE(west.approximate);

    // Yesterday with minutes in the offset, no clock change between.
    auto y = broker_clock_notes(day_of("2026-01-30"), 19800, now);
    EXPECT_TRUE(y.approximate);
    EXPECT_FALSE(y.dst_change_between);
    ASSERT_EQ(y.notes.size(), 1u);
    EXPECT_EQ(y.notes[0],
              "Times in your own clock use your broker's current offset (UTC+5:30), measured recently: for this day "
              "they are approximate.");
}

TEST(BrokerClockNotes, ClockChangeBetween) {
    const auto now = noon("2026-03-09");
    auto before = broker_clock_notes(day_of("2026-03-07"), 0, now);
    EXPECT_TRUE(before.dst_change_between);
    ASSERT_EQ(before.notes.size(), 1u);
    EXPECT_NE(before.notes[0].find("(UTC+0). A daylight-saving change lies between"), std::string::npos);
    // A change on the earlier bound does not count; one on the later bound does.
    EXPECT_FALSE(broker_clock_notes(day_of("2026-03-08"), 0, now).dst_change_between);
    EXPECT_TRUE(broker_clock_notes(day_of("2026-03-08"), 0, noon("2026-03-07")).dst_change_between);
    // Computed without an offset too, and across years.
    EXPECT_TRUE(broker_clock_notes(day_of("2025-12-20"), std::nullopt, noon("2026-03-29")).dst_change_between);
    EXPECT_FALSE(broker_clock_notes(day_of("2025-12-20"), std::nullopt, noon("2026-01-10")).dst_change_between);
}

TEST(BrokerClockNotes, JsonKeysInOrder) {
    auto c = broker_clock_notes(day_of("2026-01-31"), std::nullopt, noon("2026-01-31"));
    c.rules = {"r"};
    c.notes = {};
    EXPECT_EQ(day_context_json(c),
              R"({"day":"2026-01-31","start_ms":1769817600000,"end_ms":1769904000000,"offset_s":null,)"
              R"("offset_known":false,"approximate":false,"dst_change_between":false,"utc_start_ms":null,)"
              R"("utc_end_ms":null,"broker_today":"2026-01-31","is_today":true,"is_future":false,"rules":["r"],)"
              R"("notes":[]})");
}

TEST(CheckPlanDay, Bounds) {
    const auto now = noon("2026-01-31");
    auto check = [&](const char* day) {
        auto r = check_plan_day(broker_clock_notes(day_of(day), 0, now));
        return r ? std::string("ok") : r.error().message;
    };
    EXPECT_EQ(check("1999-12-31"), "choose a day from 2000 on");
    EXPECT_EQ(check("2000-01-01"), "ok");
    EXPECT_EQ(check("2026-01-31"), "ok");
    EXPECT_EQ(check("2026-02-01"), "ok");
    EXPECT_EQ(check("2026-02-02"), "you can plan up to tomorrow");
    DayContext bad;
    bad.day = "2026-01-31";
    bad.broker_today = "yesterday";
    EXPECT_EQ(check_plan_day(bad).error().message, "the day should look like 2026-01-31");
    bad.day = "soon";
    EXPECT_EQ(check_plan_day(bad).error().message, "choose a day from 2000 on");
}

TEST(ResolveDayText, EmptyIsBrokerTodayElseRead) {
    const auto now = day_of("2026-01-30") * kDayMs + 23 * 3'600'000;
    EXPECT_EQ(day_text(*resolve_day_text("  ", 7200, now)), "2026-01-31");
    EXPECT_EQ(day_text(*resolve_day_text("", std::nullopt, now)), "2026-01-30");
    EXPECT_EQ(day_text(*resolve_day_text(" 2026-1-2 ", 7200, now)), "2026-01-02");
    EXPECT_EQ(resolve_day_text("31/01/2026", 7200, now).error().message, "the day should look like 2026-01-31");
}

}  // namespace
}  // namespace corvane::trading_day
