#include "agents/challenges/challenge.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include <unistd.h>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "agents/records_db/open.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::risk {
namespace {

std::int64_t utc_ms(int y, unsigned mo, unsigned d, int h, int mi) {
    auto day = date::sys_days{date::year{y} / date::month{mo} / date::day{d}};
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (day + std::chrono::hours{h} + std::chrono::minutes{mi}).time_since_epoch())
        .count();
}

TEST(ChallengeRules, PresetsCarryTheirNumbers) {
    const auto& p = challenge_presets_list();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].id, "two_step");
    EXPECT_EQ(p[1].id, "one_step");
    EXPECT_EQ(p[2].id, "instant");
    EXPECT_EQ(p[3].id, "custom");
    EXPECT_EQ(p[0].rules.targets_pct, (std::vector<double>{10, 5}));
    EXPECT_EQ(p[0].rules.min_trading_days, 4u);
    EXPECT_EQ(p[1].rules.targets_pct, (std::vector<double>{10}));
    EXPECT_EQ(p[1].rules.daily_loss_pct, 4);
    EXPECT_EQ(p[1].rules.max_loss_pct, 6);
    EXPECT_EQ(p[1].rules.drawdown, Drawdown::Trailing);
    EXPECT_EQ(p[1].rules.min_trading_days, 3u);
    EXPECT_TRUE(p[2].rules.targets_pct.empty());
    EXPECT_EQ(p[2].rules.daily_loss_pct, 3);
    EXPECT_EQ(p[2].rules.consistency_pct, 20);
    EXPECT_EQ(p[2].rules.min_trading_days, 5u);
    EXPECT_TRUE(p[2].rules.no_weekend);
    EXPECT_EQ(p[3].rules.targets_pct, (std::vector<double>{10}));
    EXPECT_EQ(p[3].rules.min_trading_days, 0u);
    for (const auto& preset : p) {
        EXPECT_EQ(preset.rules.preset, preset.id);
        EXPECT_EQ(preset.rules.reset_hour, 17u);
        EXPECT_EQ(preset.rules.zone, ChallengeZone::NewYork);
        EXPECT_EQ(preset.rules.buffer_pct, 0.5);
        EXPECT_EQ(preset.rules.news_minutes, 2u);
        EXPECT_EQ(preset.rules.weekend_cutoff_hour, 16u);
        EXPECT_FALSE(validate_challenge_rules(preset.rules)) << preset.id;
    }
    auto json = challenge_presets_json();
    EXPECT_EQ(json.rfind(R"([{"id":"two_step","name":"2-step evaluation","summary":"Phase 1 +10%)", 0), 0u)
        << json;
}

TEST(ChallengeRules, JsonKeepsRecordOrderAndDefaults) {
    auto r = default_challenge_rules();
    EXPECT_EQ(challenge_rules_json(r),
              R"({"preset":"two_step","targets_pct":[10.0,5.0],"daily_loss_pct":5.0,"daily_basis":"higher",)"
              R"("daily_of_day_start":false,"max_loss_pct":10.0,"drawdown":"static","trail_locks_at_start":true,)"
              R"("zone":"new_york","reset_hour":17,"reset_minute":0,"min_trading_days":4,"max_days":0,)"
              R"("consistency_pct":0.0,"no_news":false,"news_minutes":2,"no_weekend":false,)"
              R"("weekend_cutoff_hour":16,"max_lots":0.0,"max_positions":0,"buffer_pct":0.5,"auto_flatten_pct":0.0})");
    auto empty = parse_challenge_rules("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, default_challenge_rules());
    auto one = parse_challenge_rules(R"({"targets_pct":[8]})");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->targets_pct, (std::vector<double>{8}));
    EXPECT_EQ(one->min_trading_days, 4u);
    auto dup = parse_challenge_rules(R"({"max_lots":1,"max_lots":2})");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().message.find("duplicate field"), std::string::npos);
    EXPECT_FALSE(parse_challenge_rules(R"({"zone":"mars"})"));
    auto round = parse_challenge_rules(challenge_rules_json(challenge_presets_list()[2].rules));
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, challenge_presets_list()[2].rules);
    ChallengeRules nan_target;
    nan_target.targets_pct = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_NE(challenge_rules_json(nan_target).find(R"("targets_pct":[null])"), std::string::npos);
}

TEST(ChallengeRules, ValidationMessagesInOrder) {
    struct Case {
        std::function<void(ChallengeRules&)> change;
        std::optional<std::string> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Case> cases = {
        {[](ChallengeRules& r) { r.targets_pct = {1, 2, 3, 4}; }, "at most 3 phases"},
        {[](ChallengeRules& r) { r.targets_pct = {0}; }, "phase 1 target must be above 0 and at most 100%"},
        {[](ChallengeRules& r) { r.targets_pct = {150}; }, "phase 1 target must be above 0 and at most 100%"},
        {[](ChallengeRules& r) { r.targets_pct = {10, 100}; }, std::nullopt},
        {[](ChallengeRules& r) { r.daily_loss_pct = 51; }, "daily loss must be 0-50%"},
        {[=](ChallengeRules& r) { r.max_loss_pct = nan; }, "maximum loss must be 0-50%"},
        {[](ChallengeRules& r) { r.consistency_pct = -1; }, "consistency must be 0-100%"},
        {[](ChallengeRules& r) { r.buffer_pct = 10.5; }, "safety buffer must be 0-10%"},
        {[](ChallengeRules& r) { r.auto_flatten_pct = 101; }, "auto-flatten must be 0-100%"},
        {[](ChallengeRules& r) { r.auto_flatten_pct = 5; },
         "auto-flatten below 10% of the daily limit would close trades on ordinary noise"},
        {[](ChallengeRules& r) { r.auto_flatten_pct = 10; }, std::nullopt},
        {[](ChallengeRules& r) {
             r.auto_flatten_pct = 50;
             r.daily_loss_pct = 0;
         },
         "auto-flatten needs a daily loss limit"},
        {[](ChallengeRules& r) { r.reset_minute = 60; }, "reset time must be 00:00-23:59"},
        {[](ChallengeRules& r) { r.weekend_cutoff_hour = 24; }, "the Friday cut-off must be 0-23"},
        {[](ChallengeRules& r) { r.news_minutes = 241; }, "the news window must be 240 minutes or less"},
        {[](ChallengeRules& r) { r.min_trading_days = 366; }, "days must be 365 or less"},
        {[](ChallengeRules& r) { r.max_lots = -0.1; }, "max lots must be a number >= 0"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = default_challenge_rules();
        cases[i].change(r);
        EXPECT_EQ(validate_challenge_rules(r), cases[i].expected) << "case " << i;
    }
}

TEST(ChallengeClock, ZoneOffsetsAtTheChanges) {
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::NewYork, utc_ms(2026, 3, 8, 6, 59)), -300);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::NewYork, utc_ms(2026, 3, 8, 7, 0)), -240);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::NewYork, utc_ms(2026, 11, 1, 5, 59)), -240);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::NewYork, utc_ms(2026, 11, 1, 6, 0)), -300);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::London, utc_ms(2026, 3, 29, 0, 59)), 0);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::London, utc_ms(2026, 3, 29, 1, 0)), 60);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::ServerTime, utc_ms(2026, 1, 5, 0, 0)), 120);
    EXPECT_EQ(zone_offset_minutes(ChallengeZone::Utc, utc_ms(2026, 7, 5, 0, 0)), 0);
}

// The arithmetic agrees with the zone database for every hour of 2025 to 2030 and every minute
// around each change.
TEST(ChallengeClock, OffsetsMatchTheZoneDatabase2025To2030) {
    struct Z {
        ChallengeZone zone;
        const char* name;
        int extra;
    };
    const Z zones[] = {{ChallengeZone::NewYork, "America/New_York", 0},
                       {ChallengeZone::ServerTime, "America/New_York", 420},
                       {ChallengeZone::London, "Europe/London", 0},
                       {ChallengeZone::CentralEurope, "Europe/Berlin", 0},
                       {ChallengeZone::EasternEurope, "Europe/Athens", 0}};
    auto tz_offset = [](const date::time_zone* tz, std::int64_t ms) {
        auto info = tz->get_info(date::sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{ms}});
        return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(info.offset).count());
    };
    const std::int64_t start = utc_ms(2025, 1, 1, 0, 0);
    const std::int64_t end = utc_ms(2031, 1, 1, 0, 0);
    for (const auto& z : zones) {
        const auto* tz = date::locate_zone(z.name);
        int mismatches = 0;
        for (std::int64_t t = start; t < end; t += 3'600'000) {
            int want = tz_offset(tz, t) + z.extra;
            if (zone_offset_minutes(z.zone, t) != want) ++mismatches;
            if (tz_offset(tz, t + 3'600'000) != tz_offset(tz, t)) {
                for (std::int64_t m = t; m <= t + 3'600'000; m += 60'000) {
                    if (zone_offset_minutes(z.zone, m) != tz_offset(tz, m) + z.extra) ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << z.name;
    }
}

TEST(ChallengeClock, DayKeys) {
    // 17:00 New York in winter: the day from Monday 17:00 to Tuesday 17:00 is Tuesday.
    EXPECT_EQ(challenge_day_of(utc_ms(2026, 1, 6, 21, 59), ChallengeZone::NewYork, 17 * 60), "2026-01-06");
    EXPECT_EQ(challenge_day_of(utc_ms(2026, 1, 6, 22, 0), ChallengeZone::NewYork, 17 * 60), "2026-01-07");
    EXPECT_EQ(challenge_day_of(utc_ms(2026, 1, 6, 23, 59), ChallengeZone::Utc, 0), "2026-01-06");
    EXPECT_EQ(challenge_day_of(utc_ms(2026, 1, 7, 0, 0), ChallengeZone::Utc, 0), "2026-01-07");
    // Before 1970 the local time is rounded down, not toward zero.
    EXPECT_EQ(challenge_day_of(-1, ChallengeZone::Utc, 0), "1969-12-31");

    Challenge c;
    c.rules.zone = ChallengeZone::Utc;
    c.rules.reset_hour = 0;
    EXPECT_FALSE(challenge_day_record(c, utc_ms(2026, 1, 6, 12, 0)));
    c.state.days.push_back({"2026-01-05", 1, 1, 1});
    c.state.days.push_back({"2026-01-06", 2, 2, 2});
    ASSERT_TRUE(challenge_day_record(c, utc_ms(2026, 1, 6, 12, 0)));
    EXPECT_EQ(challenge_day_record(c, utc_ms(2026, 1, 6, 12, 0))->start_balance, 2);
    EXPECT_FALSE(challenge_day_record(c, utc_ms(2026, 1, 5, 12, 0)));  // only the last day is compared
}

TEST(ChallengeState, JsonDefaultsAndRoundTrip) {
    auto s = parse_challenge_state("{}");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, "active");
    EXPECT_TRUE(s->days.empty());
    ChallengeState full;
    full.status = "failed";
    full.reason = "max loss";
    full.ended_ms = 5;
    full.equity_high = 101000.5;
    full.days.push_back({"2026-01-06", 100000, 100500, 100200, true, false, true});
    full.balance = 100200;
    full.positions = 2;
    full.last_ms = 99;
    full.flattened_day = "2026-01-06";
    auto text = challenge_state_json(full);
    EXPECT_EQ(text.substr(0, 60), R"({"status":"failed","reason":"max loss","ended_ms":5,"equity_)");
    auto back = parse_challenge_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
}

class ChallengeRows : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("corvane-challenges-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto d = records::open_history_db(dir / "history.db");
        ASSERT_TRUE(d) << d.error().message;
        db = std::move(*d);
    }
    void TearDown() override {
        db.close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    Challenge make(std::string name) {
        Challenge c;
        c.name = std::move(name);
        c.account = "1001";
        c.start_balance = 100000;
        c.start_ms = 1000;
        return c;
    }
    struct Row {
        std::int64_t run_id;
        std::string status;
        std::optional<std::int64_t> ended_ms;
        bool active;
    };
    Row row(std::int64_t id) {
        auto st = db.prepare("SELECT run_id, status, ended_ms, active FROM challenges WHERE id = ?1");
        st->bind(1, id);
        EXPECT_TRUE(*st->step());
        return {st->int64(0), st->text(1), st->int64_or_null(2), st->int64(3) != 0};
    }
    sql::Db db;
};

TEST_F(ChallengeRows, StartNextPhaseAndEnd) {
    auto first = challenge_start_row(db, make("A"), std::nullopt, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(row(*first).run_id, *first);
    EXPECT_TRUE(row(*first).active);

    // A second challenge ends the first.
    auto second = challenge_start_row(db, make("B"), std::nullopt, 20);
    ASSERT_TRUE(second);
    EXPECT_EQ(row(*first).status, "ended");
    EXPECT_EQ(row(*first).ended_ms, 20);
    EXPECT_FALSE(row(*first).active);
    EXPECT_EQ(row(*second).run_id, *second);

    // Phase 1 passes; the next phase keeps the run and the passed status.
    auto active = load_active_challenge_row(db);
    ASSERT_TRUE(active && *active);
    Challenge c = **active;
    c.state.status = "passed";
    c.state.reason = "profit target reached";
    ASSERT_TRUE(challenge_update_row(db, c));
    auto run = challenge_run_id(db, c.id);
    ASSERT_TRUE(run && *run);
    Challenge next = make("B");
    next.phase = 2;
    auto third = challenge_start_row(db, next, *run, 30);
    ASSERT_TRUE(third);
    EXPECT_EQ(row(*third).run_id, *second);
    EXPECT_EQ(row(*second).status, "passed");
    EXPECT_FALSE(row(*second).active);

    // Ending saves the row first, so the phase never goes back to "active".
    auto now_active = load_active_challenge_row(db);
    ASSERT_TRUE(now_active && *now_active);
    EXPECT_EQ((*now_active)->phase, 2u);
    ASSERT_TRUE(challenge_end_rows(db, **now_active, 40));
    EXPECT_EQ(row(*third).status, "ended");
    EXPECT_EQ(row(*third).ended_ms, 40);
    EXPECT_FALSE(row(*third).active);
    auto none = load_active_challenge_row(db);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    auto history = challenge_history(db);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 3u);
    EXPECT_EQ((*history)[0].id, *third);
    EXPECT_EQ((*history)[0].status, "ended");
    EXPECT_EQ((*history)[2].status, "ended");
    auto json = challenge_history_json(*history);
    EXPECT_NE(json.find(R"("status":"ended","reason":"","ended_ms":40,"active":false,"balance":null,"trading_days":0})"),
              std::string::npos)
        << json;
}

TEST_F(ChallengeRows, FailedStartLeavesTheRunningChallengeActive) {
    auto first = challenge_start_row(db, make("A"), std::nullopt, 10);
    ASSERT_TRUE(first);
    ASSERT_TRUE(db.exec("CREATE TRIGGER boom BEFORE INSERT ON challenges BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    auto second = challenge_start_row(db, make("B"), std::nullopt, 20);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("boom"), std::string::npos);
    EXPECT_EQ(row(*first).status, "active");
    EXPECT_TRUE(row(*first).active);
    EXPECT_FALSE(row(*first).ended_ms);
}

TEST_F(ChallengeRows, FailedEndKeepsTheRowActive) {
    auto first = challenge_start_row(db, make("A"), std::nullopt, 10);
    ASSERT_TRUE(first);
    ASSERT_TRUE(db.exec("CREATE TRIGGER boom BEFORE UPDATE OF active ON challenges BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    auto c = load_active_challenge_row(db);
    ASSERT_TRUE(c && *c);
    EXPECT_FALSE(challenge_end_rows(db, **c, 50));
    EXPECT_EQ(row(*first).status, "active");
    EXPECT_TRUE(row(*first).active);
}

TEST_F(ChallengeRows, UnreadableStateFailsTheRead) {
    ASSERT_TRUE(db.exec("INSERT INTO challenges (phase, name, account, start_balance, start_ms, rules, state, status, created_ms) "
                        "VALUES (1, 'x', '1', 1.0, 0, '{}', 'not json', 'active', 0)"));
    EXPECT_FALSE(load_active_challenge_row(db));
}

TEST(ChallengeNews, BlackoutsOfHighImpactEvents) {
    std::vector<NewsEvent> events = {{1'000'000, "USD", "Non-farm payrolls", "high"},
                                     {2'000'000, "ALL", " Central bank ", "high"},
                                     {3'000'000, "EUR", "CPI", "medium"}};
    auto b = challenge_news_blackouts(events, news_half_width_ms(0));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].symbols, std::vector<std::string>{"USD"});
    EXPECT_EQ(b[0].reason, "USD Non-farm payrolls");
    EXPECT_EQ(b[0].source, "challenge");
    EXPECT_EQ(b[0].start_ms, 1'000'000 - 60'000);
    EXPECT_EQ(b[0].end_ms, 1'000'000 + 60'000);
    EXPECT_TRUE(b[1].symbols.empty());
    EXPECT_EQ(b[1].reason, "ALL  Central bank");
    EXPECT_EQ(news_half_width_ms(5), 300'000);
}

}  // namespace
}  // namespace corvane::risk
