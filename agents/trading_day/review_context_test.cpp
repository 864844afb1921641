#include "agents/trading_day/review_context.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

performance::TradeRow trade(std::int64_t id, double profit, std::int64_t open_ms, std::int64_t close_ms,
                            std::int64_t ticket = 0) {
    performance::TradeRow t;
    t.id = id;
    t.account_id = 5;
    t.ticket = ticket ? ticket : id + 1000;
    t.profit = profit;
    t.open_ms = open_ms;
    t.close_ms = close_ms;
    return t;
}

TEST(FingerprintLine, Fields) {
    JournalMark m;
    m.reviewed = true;
    m.setup = "Say \"hi\"\\";
    m.mistakes = {"Early", "tab\there"};
    m.plan_score = 4;
    m.suggested = 2;
    journal::TradePlaybookLink link;
    link.version_id = 12;
    link.adherence.total = 4;
    link.adherence.followed = 3;
    link.adherence.missed = 1;
    EXPECT_EQ(fingerprint_line(trade(7, -12.125, 1, 2), m, &link),
              R"(7|-1213|1|2|true|Some("Say \"hi\"\\")|["Early", "tab\there"]|Some(4)|Some("12:3/1/0/0")|2)");
    EXPECT_EQ(fingerprint_line(trade(9, 0, 3, 4), JournalMark{}, nullptr), "9|0|3|4|false|None|[]|None|None|0");
    EXPECT_EQ(fingerprint_quote(std::string("a\0b\r\n\x01\u00e9\u200b", 11)), R"("a\0b\r\n\u{1}é\u{200b}")");
}

TEST(DaySummaryFailure, Sentences) {
    const std::string s = "Nothing was changed; the day's figures and comparisons don't need the AI.";
    using llm::LlmError;
    EXPECT_EQ(day_summary_failure_text(LlmError::message("no key")),
              "No AI provider is ready (no key). Choose one in Settings \u2192 AI. " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::request_failed(llm::kOllama, "HTTP 500")),
              "Ollama couldn't answer: HTTP 500. " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::declined("policy")), "The AI declined the request (policy). " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::cut_off()), "The AI's answer was cut off. " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::search_limit()), "The AI's answer was cut off. " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::bad_format("no JSON object in the answer")),
              "The AI's answer wasn't usable (no JSON object in the answer). " + s);
    EXPECT_EQ(day_summary_failure_text(LlmError::timed_out(std::chrono::milliseconds(90'500))),
              "The AI took longer than 90 seconds and was stopped. " + s);
}

class ReviewContext : public HistoryDbTest {
protected:
    DayContext ctx(std::optional<std::int64_t> offset) {
        return broker_clock_notes(*parse_day("2026-01-31"), offset, *parse_day("2026-01-31") * kDayMs);
    }
    const std::int64_t d = *parse_day("2026-01-31") * kDayMs;
};

TEST_F(ReviewContext, EmptyDay) {
    auto c = day_review_context(shared(), ctx(0), DayTradeInput{});
    EXPECT_EQ(c.fingerprint, records::sha256_hex("entries:[]"));
    EXPECT_EQ(c.snapshot, ReviewSnapshot{});
}

TEST_F(ReviewContext, SnapshotFingerprintMoodsAndChecks) {
    const auto utc_start = d - 7'200'000;  // offset +2h
    run(fmt::format(R"sql(
INSERT INTO journal_entries (trade_id, reason, plan_score, reviewed_ms, updated_ms) VALUES (9, '', 3, 5, 1);
INSERT INTO pretrade_checks (id, at_ms, ticket, symbol, side, items, account_id) VALUES
  (40, 1, 1007, 'X', 'buy', '[]', 5), (41, 1, 555, 'X', 'buy', '[]', NULL);
INSERT INTO companion_moods (id, at_ms, mood, note) VALUES (1, {0}, 'calm', ''), (2, {1}, 'late', ''), (3, {2}, 'early', '');
)sql",
                    utc_start, utc_start + kDayMs, utc_start - 1));
    DayTradeInput set;
    set.closed = {trade(9, 10.25, d - 5, d + 100), trade(7, -12.125, d + 50, d + 60)};
    set.carried = {trade(20, 1, d + 50, d + kDayMs + 5)};
    PositionRow in_day{d + 10, "EURUSD", "BUY", 555, 1, -3.5, true, false};
    PositionRow before{d - 10, "EURUSD", "SELL", 556, 1, 2, false, true};
    set.positions = {in_day, before};
    journal::TradePlaybookLink link;
    link.version_id = 12;
    link.adherence.total = 2;
    link.adherence.followed = 2;
    set.links[9] = link;

    auto c = day_review_context(shared(), ctx(7200), set);
    const std::string expected = "7|-1213|" + std::to_string(d + 50) + "|" + std::to_string(d + 60) +
                                 "|false|None|[]|None|None|0\n"
                                 "9|1025|" +
                                 std::to_string(d - 5) + "|" + std::to_string(d + 100) +
                                 "|true|None|[]|Some(3)|Some(\"12:2/0/0/0\")|0\n"
                                 "entries:[555, 7, 20]";
    EXPECT_EQ(c.fingerprint, records::sha256_hex(expected));
    EXPECT_EQ(c.snapshot.tickets, (std::vector<std::int64_t>{7, 9}));
    EXPECT_EQ(c.snapshot.trades, 2u);
    EXPECT_EQ(c.snapshot.net, -1.88);
    EXPECT_EQ(c.snapshot.journaled, 1u);
    EXPECT_EQ(c.snapshot.playbook_complete, 1u);
    EXPECT_EQ(c.snapshot.open_positions, 2u);
    EXPECT_EQ(c.snapshot.mood_ids, (std::vector<std::int64_t>{1}));  // the start belongs, the end does not
    EXPECT_EQ(c.snapshot.check_ids, (std::vector<std::int64_t>{40, 41}));  // by entry key: 7, then 555
    EXPECT_EQ(c.checks.size(), 2u);

    // A later mood check-in changes mood_ids but not the fingerprint; without an offset there are no moods.
    run(fmt::format("INSERT INTO companion_moods (id, at_ms, mood, note) VALUES (4, {}, 'ok', '')", utc_start + 5));
    auto again = day_review_context(shared(), ctx(7200), set);
    EXPECT_EQ(again.fingerprint, c.fingerprint);
    EXPECT_EQ(again.snapshot.mood_ids, (std::vector<std::int64_t>{1, 4}));
    EXPECT_TRUE(day_review_context(shared(), ctx(std::nullopt), set).snapshot.mood_ids.empty());
}

}  // namespace
}  // namespace corvane::trading_day
