#include "agents/journal/entry.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

class JournalEntryReads : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES
  (2, 'MT5', 'Demo', '20', 'USD', 'bridge', 1), (3, 'MT4', 'Live', '30', 'EUR', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 555, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, 1, 2, '', 1, 'active'),
  (2, 3, 'k', 556, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, 1, 2, '', 1, 'active');
INSERT INTO journal_entries (trade_id, reason, notes, plan_score, mood, reviewed_ms, updated_ms, mfe_r) VALUES
  (1, 'breakout', 'n', 4, 'calm', 9, 10, 1.5);
INSERT INTO journal_tags (id, kind, name) VALUES (901, 'setup', 'Flag'), (903, 'mistake', 'Late');
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note) VALUES (1, 901, 'confirmed', 'user', ''),
  (1, 903, 'suggested', 'ai', 'why');
INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, status, decided_by, result,
  account_id) VALUES
  (10, 1, 'open', 'EURUSD', 'BUY', 'high', 'own account', 1, 'executed', 'you', 'ticket #555 filled', 2),
  (11, 1, 'open', 'EURUSD', 'BUY', 'high', 'no account, newer', 1, 'executed', NULL, 'ticket #555 at 1.1', NULL),
  (12, 1, 'open', 'EURUSD', 'BUY', 'high', 'other account', 1, 'executed', NULL, 'ticket #555 x', 3),
  (13, 1, 'open', 'EURUSD', 'BUY', 'high', 'by id', 1, 'executed', NULL, 'ticket #77 x', NULL),
  (14, 1, 'close', 'EURUSD', 'BUY', 'high', 'closing', 1, 'executed', NULL, 'ticket #5555 x', 2);
)sql");
    }
};

TEST_F(JournalEntryReads, EntryTagsProposalAndCategories) {
    auto e = get_journal_entry(shared(), 1);
    EXPECT_EQ(e.reason, "breakout");
    EXPECT_EQ(e.plan_score, 4);
    EXPECT_EQ(e.mfe_r, 1.5);
    EXPECT_FALSE(e.mae_r);
    ASSERT_EQ(e.tags.size(), 2u);
    EXPECT_EQ(e.tags[0].kind, "mistake");  // by kind, then id
    ASSERT_TRUE(e.proposal);
    EXPECT_EQ(e.proposal->id, 10);  // the trade's own account wins over a newer one without an account
    const std::string json = journal_entry_json(e);
    EXPECT_TRUE(json.starts_with(R"({"trade_id":1,"reason":"breakout","notes":"n","plan_score":4,"mood":"calm",)"
                                 R"("reviewed_ms":9,"updated_ms":10,"mfe_r":1.5,"mae_r":null,"tags":[{"tag_id":903,)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"("probability":null,"probability_adjusted":null,"hold_hours":null,"quality":null},)"
                               R"("categories":[]})"))
        << json;

    auto bare = get_journal_entry(shared(), 2);
    EXPECT_EQ(bare.reason, "");
    EXPECT_FALSE(bare.plan_score);
    EXPECT_FALSE(bare.proposal);  // ticket 556 has none
    // A trade that is gone looks its proposal up by its id as the ticket, without an account.
    auto gone = get_journal_entry(shared(), 77);
    ASSERT_TRUE(gone.proposal);
    EXPECT_EQ(gone.proposal->id, 13);
    EXPECT_EQ(gone.proposal->decided_by, "");
    auto none = proposal_for_trade(shared(), std::nullopt, 555);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->id, 11);  // no account asked: one without an account ranks first
}

TEST_F(JournalEntryReads, CurrencyOfTradeRows) {
    auto rows = performance::query_trades(shared(), sql::SqlText("t.id > ?1"), {std::int64_t{0}, std::int64_t{10}});
    ASSERT_TRUE(rows);
    auto mixed = trade_rows_currency(shared(), *rows);
    EXPECT_TRUE(mixed.mixed);
    std::vector<performance::TradeRow> one(rows->begin(), rows->begin() + 1);
    EXPECT_EQ(trade_rows_currency(shared(), one).currency, one[0].account_id == 2 ? "USD" : "EUR");
    EXPECT_EQ(trade_rows_currency(shared(), {}).summary, "");
}

}  // namespace
}  // namespace corvane::journal
