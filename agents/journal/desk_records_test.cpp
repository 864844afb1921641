#include "agents/journal/desk_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agents/records/test_db.hpp"
#include "agents/records/text_helpers.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::journal {
namespace {

using records::testing::HistoryDbTest;

class DeskRecordsTest : public HistoryDbTest {};

ExitRequest request() {
    ExitRequest r;
    r.account_id = 2;
    r.ticket = 77;
    r.symbol = " eurusd ";
    r.side = "BUY";
    r.kind = "partial";
    r.source = "trade rules";
    r.lots = 0.5;
    r.requested = 1.1;
    r.point = 0.00001;
    r.quote_ms = 1000;
    r.sent_ms = 16000;
    return r;
}

TEST_F(DeskRecordsTest, ExitRequestValidity) {
    struct Case {
        const char* name;
        void (*change)(ExitRequest&);
        bool valid;
    };
    const std::vector<Case> cases = {
        {"15,000 ms after the quote", [](ExitRequest&) {}, true},
        {"sent with the quote", [](ExitRequest& r) { r.sent_ms = r.quote_ms; }, true},
        {"close", [](ExitRequest& r) { r.kind = "close"; }, true},
        {"15,001 ms after", [](ExitRequest& r) { r.sent_ms = 16001; }, false},
        {"before the quote", [](ExitRequest& r) { r.sent_ms = 999; }, false},
        {"far-apart extremes", [](ExitRequest& r) {
             r.quote_ms = std::numeric_limits<std::int64_t>::min();
             r.sent_ms = std::numeric_limits<std::int64_t>::max();
         }, false},
        {"lower-case side", [](ExitRequest& r) { r.side = "buy"; }, false},
        {"other kind", [](ExitRequest& r) { r.kind = "Close"; }, false},
        {"zero lots", [](ExitRequest& r) { r.lots = 0; }, false},
        {"price not a number", [](ExitRequest& r) { r.requested = std::nan(""); }, false},
        {"infinite lots", [](ExitRequest& r) { r.lots = INFINITY; }, false},
        {"ticket 0", [](ExitRequest& r) { r.ticket = 0; }, false},
    };
    for (const auto& c : cases) {
        auto r = request();
        c.change(r);
        EXPECT_EQ(exit_request_is_valid(r), c.valid) << c.name;
        run("DELETE FROM exit_requests");
        record_exit_request(shared(), r);
        EXPECT_EQ(num("SELECT COUNT(*) FROM exit_requests"), c.valid ? 1 : 0) << c.name;
    }

    run("DELETE FROM exit_requests");
    record_exit_request(shared(), request());
    EXPECT_EQ(text("SELECT account_id || '|' || ticket || '|' || symbol || '|' || side || '|' || kind || '|' || lots || "
                   "'|' || requested || '|' || point || '|' || quote_ms || '|' || sent_ms || '|' || source FROM "
                   "exit_requests"),
              "2|77|EURUSD|BUY|partial|0.5|1.1|1.0e-05|1000|16000|trade rules");
    run("DELETE FROM exit_requests");
    auto zero_point = request();
    zero_point.point = 0;
    zero_point.account_id.reset();
    record_exit_request(shared(), zero_point);
    EXPECT_EQ(num("SELECT COUNT(*) FROM exit_requests WHERE point IS NULL AND account_id IS NULL"), 1);

    // A failed insert is dropped, not thrown or returned.
    run("ALTER TABLE exit_requests RENAME TO exit_requests_gone");
    record_exit_request(shared(), request());
}

TEST_F(DeskRecordsTest, AutoNoteAndRefusedIdeas) {
    run(R"sql(
INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, status, auto_note) VALUES
  (1, 100, 'open', ' xauusd ', 'BUY', 'high', 'r', 0, 'expired', NULL),
  (2, 200, 'open', 'EURUSD', 'SELL', 'high', 'r', 0, 'expired', '   '),
  (3, 300, 'open', 'gbpusd', 'BUY', 'medium', 'r', 0, 'expired', 'Auto mode skipped this: the spread is too wide now; try later');
)sql");
    EXPECT_TRUE(proposal_has_no_auto_note(shared(), 1));
    EXPECT_TRUE(proposal_has_no_auto_note(shared(), 2));
    EXPECT_FALSE(proposal_has_no_auto_note(shared(), 3));
    EXPECT_TRUE(proposal_has_no_auto_note(shared(), 99));

    auto g = shared().lock();
    auto st = g->prepare("SELECT id, created_at, kind, symbol, side, auto_note FROM proposals ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<RefusedIdea> ideas;
    while (*st->step()) {
        auto idea = refused_idea_row(*st);
        ASSERT_TRUE(idea) << idea.error().message;
        ideas.push_back(*idea);
    }
    ASSERT_EQ(ideas.size(), 3u);
    EXPECT_EQ(ideas[0].symbol, "XAUUSD");
    EXPECT_EQ(ideas[0].reason, records::auto_note_label(""));
    EXPECT_EQ(ideas[2], (RefusedIdea{3, 300, "open", "GBPUSD", "BUY",
                                     records::auto_note_label("Auto mode skipped this: the spread is too wide now; try later")}));
    // A column of the wrong type ends the list with the error.
    auto bad = g->prepare("SELECT 'x', 1, 'k', 's', 'BUY', NULL");
    ASSERT_TRUE(bad && *bad->step());
    EXPECT_FALSE(refused_idea_row(*bad));
}

TEST(DeskTexts, RefusalLinesQuietDayAndEarlierLots) {
    EXPECT_EQ(refusal_lines({{"EURUSD", "spread too wide", 1}, {"Gold", "daily loss limit", 3}}),
              (std::vector<std::string>{"EURUSD: spread too wide (1 idea)", "Gold: daily loss limit (3 ideas)"}));
    EXPECT_EQ(quiet_day_research_text("  \n", "2026-01-05", "  Dollar firm into CPI.  "),
              "(A quiet day: no web research today. These are the trader's analyzed news feeds and the desk's research "
              "notes from 2026-01-05.)\n\nFrom the trader's news feeds (last 24 hours):\n(nothing relevant)\n\nThe "
              "desk's research notes from 2026-01-05 (not refreshed today):\nDollar firm into CPI.");
    EXPECT_NE(quiet_day_research_text(" ECB speaks ", "d", "n").find("(last 24 hours):\nECB speaks\n\n"), std::string::npos);

    auto row = [](std::int64_t id, std::string symbol, std::int64_t open_ms, double lots) {
        performance::TradeRow t;
        t.id = id;
        t.symbol = std::move(symbol);
        t.open_ms = open_ms;
        t.lots = lots;
        return t;
    };
    const std::vector<performance::TradeRow> trades = {row(1, "EURUSD", 100, 0.3), row(2, "GBPUSD", 200, 0.1),
                                                       row(3, "EURUSD", 300, 0),   row(4, "EURUSD", 500, 0.7),
                                                       row(5, "EURUSD", 500, 0.2), row(6, "eurusd", 50, 0.05),
                                                       row(7, "EURUSD", 900, 2)};
    const auto trade = row(5, "EURUSD", 500, 0.2);
    EXPECT_EQ(earlier_trade_lots(trades, trade, false), (std::vector<double>{0.05, 0.1, 0.3}));
    EXPECT_EQ(earlier_trade_lots(trades, trade, true), (std::vector<double>{0.3}));
}

}  // namespace
}  // namespace corvane::journal
