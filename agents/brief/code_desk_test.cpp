#include "agents/brief/code_desk.hpp"

#include <gtest/gtest.h>

#include "agents/brief/test_fixture.hpp"
#include "core/log/log.hpp"
#include "core/time/time.hpp"

namespace corvane::brief {
namespace {

class CodeDeskTest : public testing::BriefFixtureTest {};

TEST_F(CodeDeskTest, OpenIdeasAndContext) {
    const std::int64_t now = records::now_ms();
    using Ideas = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(code_desk_open_ideas(shared(), now), (Ideas{{"EURUSD", "BUY"}, {"XAUUSD", "SELL"}}));

    auto cx = trend_context(shared(), now);
    EXPECT_FALSE(cx.offset_s.has_value());
    const std::int64_t decided = num("SELECT decided_at FROM proposals WHERE symbol = 'AUDUSD'");
    const std::int64_t seen = num("SELECT seen_ms FROM closed_trades WHERE ext_id = 4401");
    const std::int64_t closed = num("SELECT close_ms FROM closed_trades WHERE ext_id = 4401");
    EXPECT_EQ(cx.exits, (std::vector<RecentExit>{{"AUDUSD", "lead closed it", decided, true}, {"USDCAD", "", seen, false}}));
    ASSERT_EQ(cx.events.size(), 1u);
    EXPECT_EQ(cx.events[0].title, "CPI m/m");

    // With a measured offset the trade's broker close time is moved to the computer's clock.
    run("INSERT INTO app_kv (k, v) VALUES ('broker_offset_s', '7200')");
    cx = trend_context(shared(), now);
    EXPECT_EQ(cx.offset_s, 7200);
    EXPECT_EQ(cx.exits[1].at_ms, closed - 7'200'000);
    // A close decided 72 hours and 1 ms before is no exit; exactly 72 hours before is.
    auto closes = [&](std::int64_t at) {
        auto exits = trend_context(shared(), at).exits;
        return std::count_if(exits.begin(), exits.end(), [](const RecentExit& e) { return e.from_close_proposal; });
    };
    EXPECT_EQ(closes(decided + 259'200'001), 0);
    EXPECT_EQ(closes(decided + 259'200'000), 1);
    auto checked = trend_context_checked(shared(), now);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->exits.size(), 2u);
}

TEST_F(CodeDeskTest, BrokenTablesFailTheGateReads) {
    run("ALTER TABLE proposals RENAME TO proposals_gone; CREATE TABLE proposals (id INTEGER)");
    const std::int64_t now = records::now_ms();
    log::Capture capture;
    EXPECT_TRUE(code_desk_open_ideas(shared(), now).empty());
    log::flush();
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("the code desks' open ideas could not be read: no such column: symbol")) << capture.text();
    EXPECT_FALSE(code_desk_open_ideas_checked(shared(), now).has_value());
    EXPECT_FALSE(trend_context_checked(shared(), now).has_value());
    auto cx = trend_context(shared(), now);
    EXPECT_TRUE(cx.exits.empty());
    EXPECT_EQ(cx.events.size(), 1u);
    run("DROP TABLE proposals; ALTER TABLE proposals_gone RENAME TO proposals; DROP TABLE calendar_events; "
        "CREATE TABLE calendar_events (x)");
    EXPECT_FALSE(trend_context_checked(shared(), now).has_value());
    EXPECT_EQ(trend_context(shared(), now).exits.size(), 2u);
}

TEST(CodeDeskText, ClockLabelAndClip) {
    const std::int64_t now = utc_ms(CivilTime{2026, 12, 14, 10, 0, 0, 0});  // a Monday
    EXPECT_EQ(local_clock_label(utc_ms(CivilTime{2026, 12, 14, 14, 30, 0, 0}), now, "Europe/London"), "14:30");
    EXPECT_EQ(local_clock_label(utc_ms(CivilTime{2026, 12, 15, 8, 0, 0, 0}), now, "Europe/London"), "Tue 08:00");
    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(local_clock_label(utc_ms(CivilTime{2026, 12, 14, 23, 30, 0, 0}), now, "Europe/Berlin"), "Tue 00:30");
    EXPECT_EQ(local_clock_label(std::numeric_limits<std::int64_t>::max(), now, "UTC"), "");

    const std::string e161(161, 'e');
    EXPECT_EQ(clip_160(e161), std::string(160, 'e') + "\u2026");
    EXPECT_EQ(clip_160("  " + std::string(160, 'e') + "  "), std::string(160, 'e'));
    std::string accents;
    for (int i = 0; i < 161; ++i) accents += "\u00e9";
    const std::string clipped = clip_160(accents);
    EXPECT_EQ(clipped.size(), 160u * 2 + 3);
}

}  // namespace
}  // namespace corvane::brief
