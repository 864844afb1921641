#include "agents/trading_day/day_notes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/trading_day/day_queries.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::int64_t kDay = 86'400'000;

class DayNotes : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, offset_s) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1, 7200)");
    }
    // 2026-01-31 at noon UTC, the account's clock two hours ahead.
    DayContext ctx(std::string_view day = "2026-01-31") {
        return broker_clock_notes(*parse_day(day), 7200, *parse_day("2026-01-31") * kDay + 43'200'000);
    }
    Result<TradingDayView> add(std::string_view phase, std::string_view text, std::int64_t now = 1000,
                               std::string_view day = "2026-01-31") {
        return trading_day_add_note_impl(shared(), kAccount, ctx(day), phase, text, now);
    }
    std::string dump() {
        return text("SELECT (SELECT COUNT(*) FROM trading_days) || '/' || (SELECT COUNT(*) FROM trading_day_notes) || '/' "
                    "|| COALESCE((SELECT group_concat(text, '|') FROM trading_day_notes), '')");
    }
    const AccountKey kAccount{"", 5};
};

TEST_F(DayNotes, RefusalsWriteNothing) {
    const std::string two_thousand_and_one(2001, 'x');
    struct Case {
        std::string day, phase, text, sentence;
    };
    const Case cases[] = {
        {"1999-12-31", "prepare", "x", "choose a day from 2000 on"},
        {"2026-02-02", "prepare", "x", "you can plan up to tomorrow"},
        {"2026-01-31", "Prepare", "x", "a note belongs to prepare, trade or review"},
        {"2026-01-31", " prepare", "x", "a note belongs to prepare, trade or review"},
        {"2026-01-31", "trade", " \t\r\x01\x7f\xc2\x85 ", "write the note first"},
        {"2026-01-31", "review", two_thousand_and_one, "a note is up to 2000 characters"},
    };
    const std::string before = dump();
    for (const auto& c : cases) {
        auto r = add(c.phase, c.text, 1000, c.day);
        ASSERT_FALSE(r.has_value()) << c.sentence;
        EXPECT_EQ(r.error().message, c.sentence);
    }
    EXPECT_EQ(dump(), before);
}

TEST_F(DayNotes, CleanedNoteCreatesTheDayAndAnswersTheView) {
    auto v = add("prepare", "  watch\tthe\r open\nthen wait  ", 2000);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    ASSERT_EQ(v->record.notes.size(), 1u);
    EXPECT_EQ(v->record.notes[0].text, "watchthe open\nthen wait");
    EXPECT_EQ(v->record.offset_s, 7200);  // the row takes the account's clock offset
    EXPECT_EQ(v->record.updated_ms, 2000);
    // 2000 two-byte characters are 2000 characters; the same millisecond keeps insertion order.
    std::string wide;
    for (int i = 0; i < 2000; ++i) wide += "\xc3\xa9";
    ASSERT_TRUE(add("trade", wide, 2000).has_value());
    auto again = add("review", "last", 2000);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->record.notes.size(), 3u);
    EXPECT_EQ(again->record.notes[1].text, wide);
    EXPECT_EQ(again->record.notes[2].text, "last");
    EXPECT_EQ(text("SELECT COUNT(*) FROM trading_days"), "1");
}

TEST_F(DayNotes, FiveHundredNotesADay) {
    ASSERT_TRUE(add("trade", "first").has_value());
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 498) INSERT INTO trading_day_notes "
        "(day_id, at_ms, phase, text) SELECT (SELECT id FROM trading_days), 5, 'trade', 'n' || i FROM n");
    ASSERT_TRUE(add("trade", "the 500th").has_value());
    const std::string before = dump();
    auto refused = add("trade", "the 501st");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "a day keeps up to 500 notes");
    EXPECT_EQ(dump(), before);
}

TEST_F(DayNotes, DatabaseErrorsAnswerTheirTextAndLeaveNoDayRow) {
    run("CREATE TRIGGER no_notes BEFORE INSERT ON trading_day_notes BEGIN SELECT RAISE(ABORT, 'notes are frozen'); END");
    auto r = add("trade", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "notes are frozen");
    EXPECT_EQ(text("SELECT COUNT(*) FROM trading_days"), "0");
}

class DayQueries : public DayNotes {};

TEST_F(DayQueries, PlanVersionsLessonsAndLegacyLogins) {
    run(R"sql(
INSERT INTO trading_days (id, account_id, legacy_login, day, offset_s, created_ms, updated_ms, lesson, lesson_ms) VALUES
  (1, 5, '', '2026-01-20', 0, 1, 1, 'Wait for the close', 10),
  (2, 5, '', '2026-01-25', 0, 1, 1, 'Not confirmed', NULL),
  (3, 5, '', '2026-01-26', 0, 1, 1, '', 12),
  (4, 5, '', '2026-01-31', 0, 1, 1, 'Today', 13),
  (5, 1, '7001', '2026-01-30', 0, 1, 1, 'Old login', 14),
  (6, 1, '7002', '2026-01-30', 0, 1, 1, 'Other login', 15);
INSERT INTO trading_day_plans (day_id, version, content, committed_ms, after_trading, after_day_end) VALUES
  (1, 1, '{}', 1, 'no', 'no'), (1, 2, '{}', 2, 'no', 'no'), (1, 3, '{}', 3, 'no', 'no'), (5, 1, '{}', 1, 'no', 'no');
)sql");
    {
    auto g = shared().lock();
    EXPECT_EQ(latest_plan_version_number(g.db(), kAccount, "2026-01-20").value(), 3);
    EXPECT_EQ(latest_plan_version_number(g.db(), kAccount, "2026-01-25").value(), std::nullopt);
    EXPECT_EQ(latest_plan_version_number(g.db(), kAccount, "2026-02-01").value(), std::nullopt);
    EXPECT_EQ(latest_plan_version_number(g.db(), AccountKey{"7001", 1}, "2026-01-30").value(), 1);
    EXPECT_EQ(latest_plan_version_number(g.db(), AccountKey{"7002", 1}, "2026-01-30").value(), std::nullopt);
    }
    using Lesson = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(earlier_lesson(shared(), kAccount, "2026-01-31"), (Lesson{{"2026-01-20", "Wait for the close"}}));
    EXPECT_EQ(earlier_lesson(shared(), kAccount, "2026-01-20"), std::nullopt);
    EXPECT_EQ(earlier_lesson(shared(), AccountKey{"7002", 1}, "2026-02-01"), (Lesson{{"2026-01-30", "Other login"}}));
}

TEST_F(DayQueries, OpenFindAndTheDayList) {
    EXPECT_EQ(find_day_view(shared(), kAccount, ctx()).value(), std::nullopt);
    auto opened = open_trading_day(shared(), kAccount, ctx(), 5);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    auto again = open_trading_day(shared(), kAccount, ctx(), 6);
    EXPECT_EQ(again->record.id, opened->record.id);
    EXPECT_EQ(find_day_view(shared(), kAccount, ctx()).value()->record.id, opened->record.id);
    EXPECT_EQ(open_trading_day(shared(), kAccount, ctx("2026-02-02"), 5).error().message, "you can plan up to tomorrow");

    const std::int64_t d29 = *parse_day("2026-01-29") * kDay;
    run(fmt::format(R"sql(
INSERT INTO trading_day_notes (day_id, at_ms, phase, text) VALUES ({0}, 1, 'trade', 'a'), ({0}, 2, 'trade', 'b');
INSERT INTO trading_day_reviews (day_id, completed_ms, reopened_ms, reflection, fingerprint, snapshot)
  VALUES ({0}, 50, NULL, 'r', 'f', '{{}}');
INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, open_ms,
  close_ms, seen_ms) VALUES (5, 'mt', 1, 'EURUSD', 'BUY', 1, 1, 1, 10.006, {1}, {2}, 0),
  (5, 'mt', 2, 'EURUSD', 'BUY', 1, 1, 1, -2, {1}, {2}, 0), (5, 'mt', 3, 'EURUSD', 'BUY', 1, 1, 1, 4, {3}, {4}, 0);
)sql",
                    opened->record.id, d29, d29 + 3'600'000, d29 + 2 * kDay, d29 + 2 * kDay + 60'000));
    const std::int64_t now = *parse_day("2026-01-31") * kDay + 43'200'000;
    auto list = list_trading_days(shared(), kAccount, 7200, now, " 2026-01-28 ", "2026-01-31");
    ASSERT_TRUE(list.has_value()) << list.error().message;
    JsonWriter w;
    write_day_list(w, *list);
    EXPECT_EQ(w.str(), fmt::format(R"({{"from":"2026-01-28","to":"2026-01-31","days":[{{"id":{},"day":"2026-01-31",)"
                                   R"("status":"reviewed","plan_versions":0,"notes":2,"has_lesson":false,)"
                                   R"("reviewed_ms":50,"trades":1,"net":4.0}}],"unrecorded":[{{"day":"2026-01-29",)"
                                   R"("trades":2,"net":8.01}}],"legacy_hint":null}})",
                                   opened->record.id));
    // Account 1 sees only the days of its own login; the others now hear of its days.
    run("INSERT INTO trading_days (account_id, legacy_login, day, offset_s, created_ms, updated_ms) VALUES "
        "(1, '7001', '2026-01-30', 0, 1, 1), (1, '7002', '2026-01-29', 0, 1, 1)");
    auto hinted = list_trading_days(shared(), kAccount, 7200, now, "2026-01-28", "2026-01-31");
    ASSERT_TRUE(hinted.has_value());
    EXPECT_EQ(hinted->legacy_hint.value_or("").rfind("Earlier history (no account) holds ", 0), 0u);
    auto legacy = list_trading_days(shared(), AccountKey{"7001", 1}, std::nullopt, now, "2026-01-01", "2026-01-31");
    ASSERT_TRUE(legacy.has_value());
    ASSERT_EQ(legacy->days.size(), 1u);
    EXPECT_EQ(legacy->days[0].day, "2026-01-30");
    EXPECT_EQ(legacy->days[0].status, "no_plan");

    struct Refusal {
        const char *from, *to, *sentence;
    };
    for (const auto& r : {Refusal{"31/01/2026", "2026-02-01", "the day should look like 2026-01-31"},
                          Refusal{"2026-02-01", "2026-01-31", "the end date is before the start date"},
                          Refusal{"2025-01-01", "2026-02-05", "up to 400 days at a time"}}) {
        auto l = list_trading_days(shared(), kAccount, 0, now, r.from, r.to);
        ASSERT_FALSE(l.has_value()) << r.sentence;
        EXPECT_EQ(l.error().message, r.sentence);
    }
    EXPECT_TRUE(list_trading_days(shared(), kAccount, 0, now, "2025-01-01", "2026-02-04").has_value());  // 400 days
}

}  // namespace
}  // namespace corvane::trading_day
