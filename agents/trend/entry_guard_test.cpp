#include "agents/trend/entry_guard.hpp"

#include <gtest/gtest.h>

#include "core/time/time.hpp"

namespace corvane::trend {
namespace {

// 2026-03-04 (a Wednesday) at h:m:s UTC.
std::int64_t at(int h, int m, int s = 0) {
    return days_from_civil(2026, 3, 4) * 86'400'000 + ((h * 60 + m) * 60 + s) * 1000LL;
}

calendar::CalendarEvent event(std::string currency, std::int64_t at_ms, std::string impact = "high",
                              std::string title = "CPI m/m") {
    calendar::CalendarEvent e;
    e.currency = std::move(currency);
    e.at_ms = at_ms;
    e.impact = std::move(impact);
    e.title = std::move(title);
    return e;
}

class EntryGuard : public ::testing::Test {
protected:
    void SetUp() override { set_local_zone("UTC"); }
    void TearDown() override { set_local_zone(""); }
};

TEST_F(EntryGuard, RecentClosesWaitForTheNextBar) {
    TrendGuardContext cx;
    cx.closes = {{"EURUSD", "stop", at(8, 20, 30), false}};
    // No known offset: a whole bar after the close.
    EXPECT_EQ(trend_entry_wait("EURUSD", "h1", at(9, 0), cx),
              "waiting: a trend desk position on EURUSD closed at 08:20 (its stop, its target or by hand); next H1 bar "
              "09:20");
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(9, 20, 30), cx), std::nullopt);
    // Broker clock UTC+2: the close is at 10:20:30 broker time, the next H1 bar at 11:00 broker, 09:00 UTC.
    cx.offset_known = true;
    cx.offset_s = 7200;
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(8, 30), cx),
              "waiting: a trend desk position on EURUSD closed at 08:20 (its stop, its target or by hand); next H1 bar "
              "09:00");
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(9, 0), cx), std::nullopt);
    // An unknown label waits a whole day.
    cx.offset_known = false;
    EXPECT_EQ(trend_entry_wait("EURUSD", "X7", at(23, 0), cx),
              "waiting: a trend desk position on EURUSD closed at 08:20 (its stop, its target or by hand); next X7 bar "
              "Thu 08:20");
}

TEST_F(EntryGuard, SameMarketMatching) {
    struct Case {
        const char* closed;
        const char* symbol;
        bool blocks;
    };
    const Case cases[] = {{"EURUSD.m", "EURUSD", true}, {"eurusd", "EURUSD", true}, {"EURGBP", "EURUSD", false},
                          {"...", "EURUSD", false},      {"", "EURUSD", false},      {"US30", "US30.cash", false},
                          {"US30", "us30", true}};
    for (const auto& c : cases) {
        TrendGuardContext cx;
        cx.closes = {{c.closed, "", at(8, 0), false}};
        EXPECT_EQ(trend_entry_wait(c.symbol, "H1", at(8, 30), cx).has_value(), c.blocks) << c.closed << " / " << c.symbol;
    }
}

TEST_F(EntryGuard, TheLatestWaitWins) {
    TrendGuardContext cx;
    cx.closes = {{"EURUSD", "", at(8, 0), false}, {"EURUSD.m", "", at(8, 40), false}, {"EURUSD", "", at(8, 10), false}};
    auto w = trend_entry_wait("EURUSD", "H1", at(8, 50), cx);
    ASSERT_TRUE(w);
    EXPECT_NE(w->find("closed at 08:40"), std::string::npos) << *w;
}

TEST_F(EntryGuard, LeadClosesAheadOfAReleaseWaitUntilItIsOver) {
    TrendGuardContext cx;
    cx.events = {event("USD", at(14, 30))};
    cx.closes = {{"EURUSD", "closing ahead of CPI", at(12, 50), true}};
    const std::string release =
        "waiting: the lead closed EURUSD at 12:50 ahead of the USD release at 14:30 (CPI m/m); the desk opens nothing "
        "on EURUSD until 14:45";
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(13, 0), cx), release);
    // Without news words, still linked: 12:50 is within two hours of the release.
    cx.closes[0].reason = "taking profit";
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(13, 0), cx), release);
    // At 11:50 without news words: not linked, the next bar ends the wait.
    cx.closes[0].close_ms = at(11, 50);
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(12, 0), cx),
              "waiting: the lead closed EURUSD at 11:50; next H1 bar 12:50");
    // With a news word at 11:50: linked.
    cx.closes[0].reason = "FOMC minutes";
    EXPECT_NE(trend_entry_wait("EURUSD", "H1", at(12, 0), cx)->find("ahead of the USD release"), std::string::npos);
    // A release 25 hours after the close is never linked (and the blackout is not yet on).
    cx.events = {event("USD", at(11, 50) + 25 * 3'600'000)};
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(12, 0), cx),
              "waiting: the lead closed EURUSD at 11:50; next H1 bar 12:50");
}

TEST_F(EntryGuard, HighImpactBlackout) {
    TrendGuardContext cx;
    cx.events = {event("USD", at(14, 30)), event("USD", at(13, 0), "High"), event("USD", at(13, 0), "medium")};
    const std::string wait =
        "waiting: high-impact USD release at 14:30 (CPI m/m); the desk opens nothing on EURUSD from 2 h before until 15 "
        "min after (14:45)";
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(12, 29, 59), cx), std::nullopt);
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(12, 30), cx), wait);
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(14, 44, 59) + 999, cx), wait);
    EXPECT_EQ(trend_entry_wait("EURUSD", "H1", at(14, 45), cx), std::nullopt);
    // A symbol without currencies is never held back by releases.
    EXPECT_EQ(trend_entry_wait("XYZ123", "H1", at(14, 0), cx), std::nullopt);
    // A waiting close takes precedence over the blackout.
    cx.closes = {{"EURUSD", "", at(13, 50), false}};
    EXPECT_NE(trend_entry_wait("EURUSD", "H1", at(14, 0), cx)->find("a trend desk position"), std::string::npos);
}

TEST_F(EntryGuard, TimesAreLocalLabels) {
    set_local_zone("Asia/Tokyo");  // UTC+9: 14:30 UTC is 23:30 the same day, 15:00 UTC is Thu 00:00
    TrendGuardContext cx;
    cx.events = {event("JPY", at(14, 30))};
    EXPECT_EQ(trend_entry_wait("USDJPY", "H1", at(13, 0), cx),
              "waiting: high-impact JPY release at 23:30 (CPI m/m); the desk opens nothing on USDJPY from 2 h before "
              "until 15 min after (23:45)");
    cx.events = {event("JPY", at(14, 50))};
    EXPECT_EQ(trend_entry_wait("USDJPY", "H1", at(13, 0), cx),
              "waiting: high-impact JPY release at 23:50 (CPI m/m); the desk opens nothing on USDJPY from 2 h before "
              "until 15 min after (Thu 00:05)");
}

TEST(NewsReason, WholeWordsOnly) {
    EXPECT_TRUE(is_news_reason("ahead of CPI"));
    EXPECT_TRUE(is_news_reason("rate-decision"));
    EXPECT_TRUE(is_news_reason("NFP"));
    EXPECT_FALSE(is_news_reason("cpix"));
    EXPECT_FALSE(is_news_reason("separate"));
    EXPECT_FALSE(is_news_reason(""));
}

}  // namespace
}  // namespace corvane::trend
