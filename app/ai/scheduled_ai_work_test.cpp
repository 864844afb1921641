// The two daily schedules of "scheduled AI work" with injected runs, in injected zones (a
// daylight-saving day included).
#include "app/ai/scheduled_ai_work.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::app {
namespace {

class ScheduledWork : public records::testing::HistoryDbTest {
protected:
    std::string zone = "Europe/Berlin";
    std::int64_t now = 0;
    bool research_busy = false;
    bool brief_busy = false;
    bool online = false;
    Result<std::size_t> watchlist = std::size_t{3};
    settings::BriefSettings brief;
    int research_runs = 0;
    int brief_runs = 0;

    // Epoch ms of a local wall time in the zone.
    std::int64_t at(int y, int mo, int d, int h, int mi) {
        CivilTime c;
        c.year = y;
        c.month = mo;
        c.day = d;
        c.hour = h;
        c.minute = mi;
        return *from_zone(c, zone);
    }
    ScheduledWorkLinks links() {
        ScheduledWorkLinks l;
        l.history_db = &shared();
        l.now_ms = [this] { return now; };
        l.local = [this](std::int64_t ms) -> std::optional<LocalInstant> {
            auto z = to_zone(ms, zone);
            if (!z) return std::nullopt;
            const auto& c = z->local;
            return LocalInstant{c.year, c.month, c.day, c.iso_weekday,
                                ((c.hour * 60 + c.minute) * 60 + c.second) * 1000LL + c.millisecond};
        };
        l.research_running = [this] { return research_busy; };
        l.research_watchlist_size = [this] { return watchlist; };
        l.start_research_brief = [this] { ++research_runs; };
        l.brief_running = [this] { return brief_busy; };
        l.brief_settings = [this] { return brief; };
        l.ea_online = [this] { return online; };
        l.start_morning_brief = [this] { ++brief_runs; };
        return l;
    }
    bool research_at(std::int64_t ms) {
        now = ms;
        return research_brief_check(links());
    }
    bool brief_at(std::int64_t ms) {
        now = ms;
        return morning_brief_check(links());
    }
    void attempt(std::int64_t created, const char* day, const char* status, const char* trigger = "schedule") {
        run(fmt::format("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) VALUES ({}, '{}', '{}', "
                        "'{}', 'x', '[]')",
                        created, day, status, trigger));
    }
};

TEST(ScheduleTime, Parse) {
    EXPECT_EQ(parse_schedule_time("08:00"), 8 * 3600);
    EXPECT_EQ(parse_schedule_time("7:5"), 7 * 3600 + 5 * 60);
    EXPECT_EQ(parse_schedule_time("23:59"), 23 * 3600 + 59 * 60);
    for (const char* bad : {"24:00", "08:60", " 08:00", "08:00 ", "0800", "08:000", "", "a:b", "08:00:00"})
        EXPECT_FALSE(parse_schedule_time(bad)) << bad;
}

TEST_F(ScheduledWork, ResearchSlotOncePerDayOnItsDays) {
    run("UPDATE research_config SET brief_enabled = 1, brief_time = '08:00', brief_days = '1,2,3,4,5'");
    // Monday 2026-03-02.
    EXPECT_FALSE(research_at(at(2026, 3, 2, 7, 59)));
    EXPECT_TRUE(research_at(at(2026, 3, 2, 8, 0)));
    EXPECT_FALSE(research_at(at(2026, 3, 2, 8, 30)));
    // Moved later the same day: a second slot; moved earlier: none.
    run("UPDATE research_config SET brief_time = '07:00'");
    EXPECT_FALSE(research_at(at(2026, 3, 2, 9, 0)));
    run("UPDATE research_config SET brief_time = '09:00'");
    EXPECT_TRUE(research_at(at(2026, 3, 2, 9, 0)));
    // Saturday: no slot. A stored time with a blank is never due (not trimmed).
    run("UPDATE research_config SET brief_time = '08:00'");
    EXPECT_FALSE(research_at(at(2026, 3, 7, 9, 0)));
    run("UPDATE research_config SET brief_time = ' 08:00'");
    EXPECT_FALSE(research_at(at(2026, 3, 3, 9, 0)));
    run("UPDATE research_config SET brief_time = '08:00'");
    // Busy: skipped, slot unused.
    research_busy = true;
    EXPECT_FALSE(research_at(at(2026, 3, 3, 8, 0)));
    research_busy = false;
    // An empty watchlist uses the slot up without a run.
    watchlist = std::size_t{0};
    EXPECT_FALSE(research_at(at(2026, 3, 3, 8, 1)));
    watchlist = std::size_t{2};
    EXPECT_FALSE(research_at(at(2026, 3, 3, 10, 0)));
    EXPECT_EQ(research_runs, 2);
    // A last slot on a later date (clock set back) blocks until that date has passed.
    run(fmt::format("UPDATE research_config SET brief_last_scheduled_ms = {}", at(2026, 3, 6, 8, 0)));
    EXPECT_FALSE(research_at(at(2026, 3, 4, 9, 0)));
    EXPECT_TRUE(research_at(at(2026, 3, 9, 9, 0)));
}

TEST_F(ScheduledWork, MorningBriefWaitsForMetaTraderAndRetriesThreeTimes) {
    brief.time = " 07:00 ";  // trimmed before reading
    // Tuesday 2026-03-03, MetaTrader offline: waits an hour.
    EXPECT_FALSE(brief_at(at(2026, 3, 3, 6, 59)));
    EXPECT_FALSE(brief_at(at(2026, 3, 3, 7, 59)));
    EXPECT_TRUE(brief_at(at(2026, 3, 3, 8, 0)));
    // Online at 07:20 on Wednesday: at once.
    online = true;
    EXPECT_TRUE(brief_at(at(2026, 3, 4, 7, 20)));
    // Two failed attempts at 07:00 and 07:30 on Thursday: the third from 08:00, then no more.
    attempt(at(2026, 3, 5, 7, 0), "2026-03-05", "failed");
    attempt(at(2026, 3, 5, 7, 30), "2026-03-05", "failed");
    EXPECT_FALSE(brief_at(at(2026, 3, 5, 7, 59)));
    EXPECT_TRUE(brief_at(at(2026, 3, 5, 8, 0)));
    attempt(at(2026, 3, 5, 8, 0), "2026-03-05", "running");
    EXPECT_FALSE(brief_at(at(2026, 3, 5, 8, 45)));
    run("UPDATE briefs SET status = 'failed' WHERE status = 'running'");
    EXPECT_FALSE(brief_at(at(2026, 3, 5, 9, 0)));
    // A succeeded fallback brief ends the day's attempts; a manual one counts for nothing.
    attempt(at(2026, 3, 6, 7, 0), "2026-03-06", "ok", "fallback");
    EXPECT_FALSE(brief_at(at(2026, 3, 6, 8, 0)));
    attempt(at(2026, 3, 9, 7, 0), "2026-03-09", "ok", "manual");
    EXPECT_TRUE(brief_at(at(2026, 3, 9, 7, 1)));
    // Busy, switched off, Saturday: nothing.
    brief_busy = true;
    EXPECT_FALSE(brief_at(at(2026, 3, 10, 7, 5)));
    brief_busy = false;
    EXPECT_FALSE(brief_at(at(2026, 3, 7, 7, 5)));
    brief.enabled = false;
    EXPECT_FALSE(brief_at(at(2026, 3, 10, 7, 5)));
    EXPECT_EQ(brief_runs, 4);
}

TEST_F(ScheduledWork, DaylightSavingDay) {
    // Europe/Berlin skips 02:00-03:00 on Sunday 2026-03-29; a 02:30 brief runs at the first check
    // after the jump. New York's day (2026-03-08) in its own zone likewise.
    online = true;
    brief.time = "02:30";
    brief.days = {7};
    const std::int64_t before = at(2026, 3, 29, 1, 59);
    EXPECT_FALSE(brief_at(before));
    EXPECT_TRUE(brief_at(before + 60'000));  // 03:00 local
    zone = "America/New_York";
    EXPECT_FALSE(brief_at(at(2026, 3, 8, 1, 59)));
    EXPECT_TRUE(brief_at(at(2026, 3, 8, 1, 59) + 60'000));
}

}  // namespace
}  // namespace corvane::app
