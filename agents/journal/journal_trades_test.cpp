#include "agents/journal/journal_trades.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::journal {
namespace {

class JournalTrades : public records::testing::HistoryDbTest {
protected:
    void seed() {
        run(R"sql(
PRAGMA foreign_keys = OFF;
INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES
  (2, 'MT5', 'S', '7001', 'Two', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, profit,
  swap, commission, open_ms, close_ms, magic, comment, source, seen_ms, status) VALUES
  (1, 2, 'mt5_close', 501, 'EURUSD', 'BUY', 0.1, 1.1, 1.2, 1.05, 0, 10, -0.5, -1, 1000, 2000, 7, 'c', 'app', 3000, 'active'),
  (2, 2, 'mt5_close', 502, 'GBPUSD', 'SELL', 1, 1.3, 1.2, 0, 0, -5, 0, 0, 1000, 3000, 0, '', '', 3000, 'active'),
  (3, 2, 'mt5_close', 503, 'USDJPY', 'BUY', 2, 150, 151, 0, 0, 20, 0, 0, 1000, 4000, 0, '', 'lead', 3000, 'active');
INSERT INTO journal_tags (id, kind, name) VALUES (9001, 'setup', 'Flag'), (9002, 'mistake', 'Late');
INSERT INTO journal_entries (trade_id, reason, plan_score, mood, reviewed_ms, mfe_r, updated_ms) VALUES
  (1, 'because', 4, 'calm', 9, 1.5, 1);
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (1, 9001, 'confirmed', 'user'),
  (1, 9002, 'confirmed', 'user'), (3, 9002, 'suggested', 'ai');
INSERT INTO playbooks (id, archived, created_ms, updated_ms) VALUES (1, 0, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (10, 1, 2, 'Breakout', 1);
INSERT INTO playbook_rules (id, version_id, grp, position, text, required) VALUES (100, 10, 'entry', 0, 'Trend up', 1);
INSERT INTO journal_trade_playbooks (trade_id, account, version_id, assigned_ms, reviewed_ms) VALUES (2, '', 10, 5, 6);
INSERT INTO journal_rule_answers (trade_id, rule_id, state, note, updated_ms) VALUES (2, 100, 'followed', '', 1);
INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot, snapshot_hash, created_ms)
  VALUES (3, 'rule', '5', '7', 'v2', 'Breakout rule', '{}', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 1);
INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state, captured_ref_id,
  captured_plan_id, created_ms) VALUES (1, 2, 'mt5_position', 503, 1, 'rule', 'captured', 3, NULL, 1);
INSERT INTO strat_pieces (trade_id, entry_id, link, linked_ms) VALUES (3, 1, 'own_ticket', 1);
)sql");
    }
    std::vector<performance::TradeRow> rows(std::vector<std::int64_t> ids) {
        auto g = shared().lock();
        auto all = performance::trade_rows_by_ids(g.db(), ids);
        EXPECT_TRUE(all.has_value());
        std::vector<performance::TradeRow> out;
        for (auto id : ids)
            for (auto& r : *all)
                if (r.id == id) out.push_back(r);
        return out;
    }
};

std::string json(const std::vector<trading_day::JournalTrade>& trades) {
    JsonWriter w;
    write_trade_rows(w, trades);
    return w.take();
}

TEST_F(JournalTrades, KeepsTheCallersOrderAndJoinsEachRecord) {
    seed();
    EXPECT_TRUE(load_journal_trades(shared(), {}).empty());
    const auto trades = load_journal_trades(shared(), rows({3, 1, 2}));
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(trades[0].trade.id, 3);
    EXPECT_EQ(trades[1].trade.id, 1);
    EXPECT_EQ(trades[2].trade.id, 2);
    EXPECT_EQ(trades[0].journal.suggested, 1u);  // only a suggested tag
    EXPECT_FALSE(trades[0].journal.setup);
    EXPECT_TRUE(trades[0].journal.mistakes.empty());
    EXPECT_EQ(trades[2].journal, trading_day::JournalMark{});  // nothing recorded: the empty summary
    EXPECT_EQ(json(trades),
              R"([{"id":3,"account_id":2,"ext_kind":"mt5_close","ticket":503,"symbol":"USDJPY","side":"BUY","lots":2.0,)"
              R"("open_price":150.0,"close_price":151.0,"sl":0.0,"tp":0.0,"profit":20.0,"swap":0.0,"commission":0.0,)"
              R"("open_ms":1000,"close_ms":4000,"magic":0,"comment":"","source":"lead","seen_ms":3000,"r":null,)"
              R"("journal":{"journaled":false,"setup":null,"mistakes":[],"plan_score":null,"mood":null,"suggested":1,)"
              R"("draft":false,"mfe_r":null},"playbook":null,"approach":{"state":"captured","text":"Selected before )"
              R"(entry","needs_review":false,"conflict":false,"retrospective":false,"linked":true,"kind":"rule",)"
              R"("name":"Breakout rule","version_label":"v2"}},)"
              R"({"id":1,"account_id":2,"ext_kind":"mt5_close","ticket":501,"symbol":"EURUSD","side":"BUY","lots":0.1,)"
              R"("open_price":1.1,"close_price":1.2,"sl":1.05,"tp":0.0,"profit":10.0,"swap":-0.5,"commission":-1.0,)"
              R"("open_ms":1000,"close_ms":2000,"magic":7,"comment":"c","source":"app","seen_ms":3000,"r":2.0,)"
              R"("journal":{"journaled":true,"setup":"Flag","mistakes":["Late"],"plan_score":4,"mood":"calm",)"
              R"("suggested":0,"draft":false,"mfe_r":1.5},"playbook":null,"approach":{"state":"not_recorded",)"
              R"("text":"Not recorded","needs_review":true,"conflict":false,"retrospective":false,"linked":false,)"
              R"("kind":null,"name":null,"version_label":null}},)"
              R"({"id":2,"account_id":2,"ext_kind":"mt5_close","ticket":502,"symbol":"GBPUSD","side":"SELL","lots":1.0,)"
              R"("open_price":1.3,"close_price":1.2,"sl":0.0,"tp":0.0,"profit":-5.0,"swap":0.0,"commission":0.0,)"
              R"("open_ms":1000,"close_ms":3000,"magic":0,"comment":"","source":"","seen_ms":3000,"r":null,)"
              R"("journal":{"journaled":false,"setup":null,"mistakes":[],"plan_score":null,"mood":null,"suggested":0,)"
              R"("draft":false,"mfe_r":null},"playbook":{"playbook_id":1,"version_id":10,"name":"Breakout","version":2,)"
              R"("archived":false,"status":"compliant","adherence_pct":100.0,"coverage_pct":100.0},)"
              R"("approach":{"state":"not_recorded","text":"Not recorded","needs_review":true,"conflict":false,)"
              R"("retrospective":false,"linked":false,"kind":null,"name":null,"version_label":null}}])");
}

TEST_F(JournalTrades, UnreadableStrategyTablesReadAsNotRecordedWithOneWarning) {
    seed();
    run("DROP TABLE strat_assertions");
    corvane::log::Capture capture;
    const auto trades = load_journal_trades(shared(), rows({1, 2, 3}));
    corvane::log::flush();
    ASSERT_EQ(trades.size(), 3u);
    for (const auto& t : trades) {
        EXPECT_EQ(t.approach.state, "not_recorded");
        EXPECT_TRUE(t.approach.needs_review);
    }
    EXPECT_TRUE(trades[0].journal.reviewed);  // the other joins still hold
    EXPECT_TRUE(trades[1].playbook.has_value());
    std::size_t warnings = 0;
    for (const auto& l : capture.lines())
        if (l.level == corvane::log::Level::Warn && l.message.find("strategy links") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace corvane::journal
