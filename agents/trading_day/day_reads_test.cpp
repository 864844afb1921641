#include "agents/trading_day/day_reads.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

TEST(ReadCheckItems, Forms) {
    auto one = read_check_items(R"([{"id":"a","rule":"R","state":"yes","note":"x"}])");
    ASSERT_TRUE(one.has_value()) << one.error().message;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->at(0).detail, "");
    auto list = read_check_items(R"( [["a","R","no","why"], ["b","S","yes"]] )");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->at(0).detail, "why");
    EXPECT_EQ(list->at(1).state, "yes");
    for (const char* bad : {R"([{"id":"a","rule":"R"}])", R"({"id":"a","rule":"R","state":"s"})", R"([["a","b"]])",
                            R"([["a","b","c","d","e"]])", R"([] x)", R"([{"id":"a","id":"b","rule":"R","state":"s"}])",
                            R"([{"id":1,"rule":"R","state":"s"}])"})
        EXPECT_FALSE(read_check_items(bad).has_value()) << bad;
}

class DayReads : public HistoryDbTest {};

TEST_F(DayReads, ChecksByTicketAndMoods) {
    run(R"sql(
INSERT INTO pretrade_checks (id, at_ms, ticket, symbol, side, items, account_id) VALUES
  (10, 1, 5001, 'EURUSD', 'buy', '[["a","R","yes"]]', 2),
  (11, 2, 5001, 'EURUSD', 'buy', 'not json', NULL),
  (12, 3, 5001, 'EURUSD', 'buy', '[]', 3),
  (20, 1, 6001, 'X', 'sell', '[]', 2),
  (24, 2, 6001, 'X', 'sell', '[]', 2);
INSERT INTO companion_moods (id, at_ms, mood, note) VALUES (1, 100, 'calm', ''), (2, 99, 'tense', 'n'), (3, 200, 'ok', '');
)sql");
    auto id_of = [&](std::optional<std::int64_t> account, std::int64_t ticket) {
        auto c = pretrade_check_for_ticket(shared(), account, ticket);
        return c ? c->id : -1;
    };
    EXPECT_EQ(id_of(2, 5001), 10);
    EXPECT_EQ(id_of(4, 5001), 11);
    EXPECT_EQ(id_of(std::nullopt, 5001), 11);
    EXPECT_EQ(id_of(2, 6001), 24);
    EXPECT_EQ(id_of(2, 7001), -1);
    auto c10 = pretrade_check_for_ticket(shared(), 2, 5001);
    ASSERT_TRUE(c10.has_value());
    EXPECT_EQ(c10->items.size(), 1u);
    EXPECT_EQ(c10->account_id, 2);
    EXPECT_TRUE(pretrade_check_for_ticket(shared(), std::nullopt, 5001)->items.empty());  // unreadable items

    auto moods = list_moods_since(shared(), 100);
    EXPECT_EQ(moods, (std::vector<MoodCheckIn>{{1, 100, "calm", ""}, {3, 200, "ok", ""}}));
    run("UPDATE companion_moods SET note = x'41' WHERE id = 3");
    EXPECT_TRUE(list_moods_since(shared(), 0).empty());  // one bad row empties the list
}

TEST_F(DayReads, JournalMarksAcrossChunks) {
    run(R"sql(
INSERT INTO journal_tags (id, kind, name) VALUES (1003, 'setup', 'Breakout'), (1008, 'setup', 'Pullback'),
  (1005, 'mistake', 'Early'), (1006, 'mistake', 'Late'), (1007, 'mistake', 'Size'), (1009, 'mistake', 'Gone');
)sql");
    auto entry = [&](std::int64_t id, std::string_view reason, std::string_view reviewed, std::string_view extra = "NULL") {
        run(fmt::format("INSERT INTO journal_entries (trade_id, reason, plan_score, mood, reviewed_ms, mfe_r, updated_ms) "
                        "VALUES ({}, '{}', 4, 'calm', {}, {}, 1)",
                        id, reason, reviewed, extra));
    };
    auto tag = [&](std::int64_t id, int tag_id, std::string_view state) {
        run(fmt::format("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES ({}, {}, '{}', 'user')",
                        id, tag_id, state));
    };
    entry(1, "because", "NULL", "1.5");
    entry(2, "because", "10");
    entry(3, "", "NULL");
    tag(4, 1008, "confirmed");
    tag(4, 1003, "confirmed");
    tag(4, 1006, "confirmed");
    tag(4, 1005, "confirmed");
    tag(4, 1007, "suggested");
    tag(4, 1009, "dismissed");
    entry(-9, "", "NULL");
    entry(1200, "", "5");

    EXPECT_TRUE(load_journal_marks(shared(), {}).empty());
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 1; i <= 1001; ++i) ids.push_back(i == 1001 ? 1200 : i);  // 500 + 500 + 1
    ids.push_back(-9);
    ids.push_back(1);
    auto marks = load_journal_marks(shared(), ids);
    EXPECT_EQ(marks.size(), 6u);
    EXPECT_TRUE(marks.at(1).pending_reason);
    EXPECT_FALSE(marks.at(1).reviewed);
    EXPECT_EQ(marks.at(1).mfe_r, 1.5);
    EXPECT_EQ(marks.at(1).plan_score, 4);
    EXPECT_TRUE(marks.at(2).reviewed);
    EXPECT_FALSE(marks.at(2).pending_reason);
    EXPECT_FALSE(marks.at(3).pending_reason);
    const auto& t4 = marks.at(4);
    EXPECT_EQ(t4.setup, "Pullback");
    EXPECT_EQ(t4.mistakes, (std::vector<std::string>{"Early", "Late"}));
    EXPECT_EQ(t4.suggested, 1u);
    EXPECT_FALSE(t4.reviewed);
    EXPECT_FALSE(t4.plan_score.has_value());
    EXPECT_TRUE(marks.count(-9));
    EXPECT_TRUE(marks.at(1200).reviewed);
}

}  // namespace
}  // namespace corvane::trading_day
