#include "agents/trading_day/day_view.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/trading_day/day_rows.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

TEST(StrongerTiming, Order) {
    EXPECT_EQ(stronger_timing("no", "yes"), "yes");
    EXPECT_EQ(stronger_timing("yes", "no"), "yes");
    EXPECT_EQ(stronger_timing("no", "unknown"), "unknown");
    EXPECT_EQ(stronger_timing("odd", "no"), "no");
}

class DayView : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, offset_s) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1, 0)");
    }
    DayContext ctx(std::optional<std::int64_t> offset = 0) {
        return broker_clock_notes(*parse_day("2026-01-31"), offset, *parse_day("2026-01-31") * kDayMs + 43'200'000);
    }
    std::int64_t open_day(std::int64_t account = 5, std::optional<std::int64_t> offset = 0) {
        auto g = shared().lock();
        return ensure_trading_day_id(g.db(), AccountKey{"", account}, ctx(offset), 7).value();
    }
};

TEST_F(DayView, EmptyDay) {
    const auto id = open_day();
    auto v = load_trading_day(shared(), id, ctx());
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->account_label, "Five");
    const auto json = trading_day_view_json(*v);
    EXPECT_EQ(json.substr(0, json.find(R"(,"context":)")),
              fmt::format(R"({{"record":{{"id":{},"account_id":5,"account":"","day":"2026-01-31","offset_s":0,)"
                          R"("created_ms":7,"updated_ms":7,"plans":[],"notes":[],"reviews":[],"lesson":null,)"
                          R"("status":"no_plan","summary":null}},"account_label":"Five")",
                          id));
    EXPECT_NE(json.find(R"("prompts":["What is the market doing)"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 16), R"("categories":[]})");

    // A day id without a row is the no-rows error; a vanished account gives an empty label.
    EXPECT_FALSE(load_trading_day(shared(), id + 100, ctx()).has_value());
    run("PRAGMA foreign_keys = OFF; UPDATE trading_days SET account_id = 77");
    auto gone = load_trading_day(shared(), id, ctx());
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->account_label, "");
}

TEST_F(DayView, PlansNotesLessonAndFreshTiming) {
    const auto id = open_day();
    const auto d = *parse_day("2026-01-31") * kDayMs;
    run(fmt::format(R"sql(
INSERT INTO trading_day_plans (day_id, version, content, committed_ms, after_trading, after_day_end) VALUES
  ({0}, 1, '{{"symbols":["EURUSD"]}}', {1}, 'no', 'no'),
  ({0}, 2, 'broken', {2}, 'yes', 'no'),
  ({0}, 3, '{{}}', {3}, 'no', 'no');
INSERT INTO trading_day_notes (id, day_id, at_ms, phase, text) VALUES (9, {0}, 5, 'trade', 'b'), (8, {0}, 5, 'prepare', 'a');
UPDATE trading_days SET lesson = 'Wait', lesson_ms = 99 WHERE id = {0};
INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, open_ms, close_ms, seen_ms)
  VALUES (5, 'mt', 1, 'EURUSD', 'BUY', 1, 1, 1, 1, {4}, {5}, 0);
)sql",
                    id, d + 1000, d + 2000, d + 20 * 3'600'000, d + 10 * 3'600'000, d + 11 * 3'600'000));
    auto row = load_trading_day_row(shared(), id, ctx());
    ASSERT_TRUE(row.has_value()) << row.error().message;
    ASSERT_EQ(row->plans.size(), 3u);
    // Committed before the trade opened: stays "no"; a stored "yes" stays; after it: raised to "yes".
    EXPECT_EQ(row->plans[0].written_after_trading, "no");
    EXPECT_EQ(row->plans[1].written_after_trading, "yes");
    EXPECT_EQ(row->plans[1].stored.content, PlanContent{});
    EXPECT_EQ(row->plans[2].written_after_trading, "yes");
    EXPECT_EQ(text(fmt::format("SELECT after_trading FROM trading_day_plans WHERE day_id = {} AND version = 3", id)),
              "no");
    EXPECT_EQ(row->notes.at(0).id, 8);
    EXPECT_EQ(row->lesson, (DayLesson{"Wait", 99}));
    EXPECT_EQ(row->status, "in_progress");  // a closed trade on the day

    // Without an offset, a commit within 14 hours of the trade's open is unknown.
    auto unknown = load_trading_day_row(shared(), id, ctx(std::nullopt));
    ASSERT_TRUE(unknown.has_value()) << unknown.error().message;
    EXPECT_EQ(unknown->plans[0].written_after_trading, "unknown");

    JsonWriter w;
    write_trading_day_row(w, *row);
    EXPECT_NE(w.str().find(R"("version":1,"kind":"original",)"), std::string::npos);
    EXPECT_NE(w.str().find(R"("version":2,"kind":"revision",)"), std::string::npos);
    EXPECT_NE(w.str().find(R"("lesson":{"text":"Wait","confirmed_ms":99})"), std::string::npos);

    run(fmt::format("UPDATE trading_days SET lesson = '' WHERE id = {}", id));
    EXPECT_FALSE(load_trading_day_row(shared(), id, ctx())->lesson.has_value());
    run(fmt::format("UPDATE trading_days SET lesson = 'x', lesson_ms = NULL WHERE id = {}", id));
    EXPECT_FALSE(load_trading_day_row(shared(), id, ctx())->lesson.has_value());
}

}  // namespace
}  // namespace corvane::trading_day
