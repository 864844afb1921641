#include "agents/idea_scorecard/auto_versions.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::idea_scorecard {
namespace {

class AutoVersionsTest : public records::testing::HistoryDbTest {
protected:
    Result<std::vector<DeskAutoVersion>> all() {
        auto g = shared().lock();
        CORVANE_TRY(lent, g->lease(kAllDeskAutoVersionsSql));
        return collect_desk_auto_versions(lent->stmt());
    }
};

TEST_F(AutoVersionsTest, ConfigTextsAndColumnErrors) {
    run("INSERT INTO desk_auto_versions (id, key, version, config, created_ms, last_seen_ms) VALUES "
        "(1, 'a', 1, '{}', 10, 10), (2, 'b', 2, 'null', 20, 50), (3, 'c', 3, '[1]', 30, 40)");
    auto v = all();
    ASSERT_TRUE(v) << v.error().message;
    ASSERT_EQ(v->size(), 3u);
    EXPECT_EQ((*v)[0].key, "b");
    EXPECT_TRUE((*v)[0].config.is_null());
    EXPECT_TRUE((*v)[1].config.is_array());
    EXPECT_TRUE((*v)[2].config.is_object());
    EXPECT_EQ((*v)[2].version, 1);
    {
        auto g = shared().lock();
        auto lent = g->lease(kDeskAutoVersionByKeySql);
        ASSERT_TRUE(lent);
        lent->stmt().bind(1, std::string_view("c"));
        auto rows = collect_desk_auto_versions(lent->stmt());
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].id, 3);
    }
    // Texts the table itself would refuse, through a table of the same columns.
    run("CREATE TABLE probe (id, key, version, config, created_ms, last_seen_ms)");
    run("INSERT INTO probe VALUES (1, 'k', 1, 'bare', 1, 1), (2, 'k', 1, '{} x', 1, 1), (3, 'k', 1, '', 1, 1), "
        "('x', 'k', 1, 5, 1, 1), (5, 'k', 1, '{}', NULL, 1), (6, 'k', 'two', '{}', 1, 1)");
    auto g = shared().lock();
    auto lent = g->lease("SELECT " CORVANE_DESK_AUTO_VERSION_COLUMNS " FROM probe WHERE rowid = ?1");
    ASSERT_TRUE(lent);
    for (int row = 1; row <= 6; ++row) {
        lent->stmt().reset();
        lent->stmt().bind(1, row);
        auto r = collect_desk_auto_versions(lent->stmt());
        if (row <= 3) {
            ASSERT_TRUE(r) << row;
            EXPECT_TRUE((*r)[0].config.is_null()) << row;
            continue;
        }
        ASSERT_FALSE(r) << row;
        const char* index = row == 4 ? "index: 3" : row == 5 ? "index: 4" : "index: 2";
        EXPECT_NE(r.error().message.find(index), std::string::npos) << r.error().message;
    }
}

TEST(BarsInWindow, BoundsBelongToTheWindow) {
    auto bar = [](const char* t) { return market::Bar{t, 1, 1, 1, 1, 0}; };
    const std::int64_t t0 = *market::parse_mt_time("2026.03.02 10:00");
    const std::int64_t t1 = *market::parse_mt_time("2026.03.02 10:15");
    auto got = bars_in_window({bar("2026.03.02 09:59"), bar("2026.03.02 10:00"), bar(""), bar("2026.03.02 10:15"),
                               bar("2026.03.02 10:16")},
                              t0, t1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, t0);
    EXPECT_EQ(got[1].second.time, "2026.03.02 10:15");
    EXPECT_TRUE(bars_in_window({bar("2026.03.02 10:00")}, t1, t0).empty());
    auto old = bars_in_window({bar("1969.12.31 23:00")}, -7200, 0);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].first, -3600);
}

}  // namespace
}  // namespace corvane::idea_scorecard
