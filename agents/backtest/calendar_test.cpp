#include "agents/backtest/calendar.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::backtest {
namespace {

constexpr std::int64_t kHour = 3600000;

TEST(CalendarLines, Format) {
    CalendarEvent nfp{1736515800000, "USD", "Nonfarm Payrolls", "High", "180K", "227K"};  // 2025-01-10 13:30 UTC
    CalendarEvent bare{1736515800999, "EUR", "ECB speech", "High", "", ""};
    EXPECT_EQ(calendar_event_lines({nfp, bare}),
              "Fri 2025-01-10 13:30 UTC USD Nonfarm Payrolls (High; forecast 180K; previous 227K)\n"
              "Fri 2025-01-10 13:30 UTC EUR ECB speech (High)");
    EXPECT_EQ(calendar_event_lines({}), "");
    CalendarEvent early{-1, "USD", "Old", "Low", "", "1"};  // one millisecond before 1970
    EXPECT_EQ(calendar_event_lines({early}), "Wed 1969-12-31 23:59 UTC USD Old (Low; previous 1)");
}

TEST(CalendarCoverage, Problems) {
    const std::int64_t now = 1736515800000;
    EXPECT_EQ(calendar_coverage_problem(std::nullopt, now, 6)->substr(0, 46),
              "the economic calendar hasn't loaded yet (or is");
    const Coverage long_ahead{now - 7 * kHour - 59 * 60000, now + 48 * kHour};
    EXPECT_EQ(calendar_coverage_problem(long_ahead, now, 6),
              "the economic calendar was last updated 7 hours ago (auto mode needs it under 6 hours), so upcoming "
              "releases can't be checked");
    EXPECT_EQ(calendar_coverage_problem(Coverage{now - 6 * kHour, now + 48 * kHour}, now, 6), std::nullopt);
    EXPECT_EQ(calendar_coverage_problem(Coverage{now + kHour, now + 48 * kHour}, now, 6), std::nullopt);
    EXPECT_EQ(calendar_coverage_problem(Coverage{now, now + 23 * kHour}, now, 6),
              "the economic calendar only runs to Sat 12:30 UTC; auto mode needs the next 24 hours covered");
    EXPECT_EQ(calendar_coverage_problem(Coverage{now, now + 24 * kHour}, now, 6), std::nullopt);

    EXPECT_EQ(read_coverage(R"({"fetched_ms":1,"covers_to_ms":2,"x":3})"), (Coverage{1, 2}));
    EXPECT_EQ(read_coverage("[5,6]"), (Coverage{5, 6}));
    for (const char* bad : {"{}", "null", R"({"fetched_ms":1})", "nonsense"}) EXPECT_FALSE(read_coverage(bad)) << bad;
}

class CalendarDb : public records::testing::HistoryDbTest {};

TEST_F(CalendarDb, StoredCoverageAndStaleRows) {
    EXPECT_FALSE(load_calendar_coverage(shared()).has_value());
    run(R"(INSERT INTO app_kv (k, v) VALUES ('calendar_coverage', '{"fetched_ms":10,"covers_to_ms":20}'))");
    EXPECT_EQ(load_calendar_coverage(shared()), (Coverage{10, 20}));
    run("UPDATE app_kv SET v = '{}' WHERE k = 'calendar_coverage'");
    EXPECT_FALSE(load_calendar_coverage(shared()).has_value());

    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("CREATE TABLE ev (at_ms, currency, title); INSERT INTO ev VALUES (1, 'USD', 'A'), "
                         "(2, 'EUR', 'B'), (3, 'USD', 7), (4, 'JPY', 'C')")
                    .has_value());
    auto st = db->prepare("SELECT at_ms, currency, title FROM ev ORDER BY at_ms");
    ASSERT_TRUE(st.has_value());
    const std::set<ReleaseKey> fresh{{1, "USD", "A"}, {4, "JPY", "C"}};
    EXPECT_EQ(stale_calendar_rows(*st, fresh), (std::vector<ReleaseKey>{{2, "EUR", "B"}}));
}

}  // namespace
}  // namespace corvane::backtest
