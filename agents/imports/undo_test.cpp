#include "agents/imports/undo.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "agents/imports/history.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::imports {
namespace {

using records::testing::HistoryDbTest;

constexpr std::int64_t K = std::int64_t{1} << 52;
constexpr std::int64_t kNow = 1'738'332'300'000;  // 2025-01-31 14:05 UTC

// Three imports of one account: #1 undone already, #2 in place, #3 to undo. #3 brought in a trade
// nobody else has (deleted), one the trader worked on (withdrawn) and one #2 also listed (kept);
// two cash flows (one also listed by #2); changed values of the kept trade and the account.
class ImportUndoDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms, name, currency) VALUES "
            "(5, 'MT4', 'Srv', '55', 'import', 300, '', 'USD')");
        run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser, undone_ms, "
            "closing_balance, trades_added, conflicts) VALUES "
            "(1, 100, 5, 'a.htm', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'mt4_html@1', 150, NULL, 0, 0), "
            "(2, 200, 5, 'b.htm', 'bbbbb', 'mt5_deals_csv@2', NULL, NULL, 1, 0), "
            "(3, 300, 5, 'statement.htm', 'cccccccccccccccccccc', 'custom', NULL, 0, 3, 2)");
        trade(K + 1, 1001, 1.5);
        trade(K + 2, 1002, 12.5);
        trade(K + 3, 1003, -12.125);
        observe(K + 1, 3);
        observe(K + 2, 3);
        observe(K + 2, 2);
        observe(K + 3, 3);
        run(fmt::format("INSERT INTO journal_entries (trade_id, notes, updated_ms) VALUES ({}, 'why', 1)", K + 3));
        run(fmt::format("INSERT INTO journal_entries (trade_id, notes, updated_ms) VALUES ({}, '', 1)", K + 1));
        run("INSERT INTO account_cash_flows (id, account_id, batch_id, ext_id, kind, amount, time_ms) VALUES "
            "(11, 5, 3, 901, 'deposit', 100, 50), (12, 5, 3, 902, 'deposit', 50, 60)");
        run("INSERT INTO import_cash_seen (batch_id, cash_flow_id) VALUES (3, 11), (3, 12), (2, 12)");
        run(fmt::format("INSERT INTO import_changes (batch_id, trade_id, cash_flow_id, account_id, field, before, "
                        "after, kind, at_ms) VALUES "
                        "(3, {0}, NULL, NULL, 'profit', '10', '12.5', 'fix', 300), "
                        "(3, {0}, NULL, NULL, 'swap', '0', '1', 'fix', 300), "
                        "(3, {0}, NULL, NULL, 'magic', '0', '1', 'fix', 300), "
                        "(3, NULL, NULL, 5, 'currency', '[\"\",\"\"]', '[\"USD\",\"\"]', 'account', 300), "
                        "(3, {0}, NULL, NULL, 'deal_id', 'null', '77', 'resolve', 300), "
                        "(3, {0}, NULL, NULL, 'sl', '1', '1', 'resolve', 300)",
                        K + 2));
        run(fmt::format("UPDATE closed_trades SET swap = 2, deal_id = 77 WHERE id = {}", K + 2));
        run(fmt::format("INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming) VALUES "
                        "(3, {0}, 'lots', '1', '2'), (3, {0}, 'tp', '1', '2')",
                        K + 2));
        run(fmt::format("UPDATE import_conflicts SET resolved_ms = 1 WHERE field = 'tp'"));
    }
    void trade(std::int64_t id, std::int64_t ext, double profit) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, source) VALUES ({}, 5, 'mt4_ticket', {}, "
                        "'EURUSD', 'BUY', 1, 1, 1, {}, 0, {}, 0, 'import')",
                        id, ext, profit, ext));
    }
    void observe(std::int64_t trade_id, std::int64_t batch) {
        run(fmt::format("INSERT INTO trade_observations (trade_id, source, batch_id, symbol, side, lots, open_price, "
                        "close_price, sl, tp, profit, swap, commission, fee, open_ms, close_ms, observed_ms, row_ref) VALUES ({}, 'import', {}, 'EURUSD', "
                        "'BUY', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, '')",
                        trade_id, batch));
    }
    std::string dump() {
        const std::string cmd = "sqlite3 '" + (dir_ / "history.db").string() + "' .dump";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        return out;
    }
    Result<UndoReport> preview(std::int64_t id) { return import_undo_preview(shared(), id); }
};

TEST_F(ImportUndoDb, HistoryListsBatchesNewestFirstWithLiveCounts) {
    auto g = shared().lock();
    auto all = import_history(g.db(), BatchSelection::All);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].id, 3);
    EXPECT_EQ((*all)[0].account_label, "MT4 55 · Srv");
    EXPECT_EQ((*all)[0].format_label, "custom");
    EXPECT_EQ((*all)[0].conflicts_open, 1);
    EXPECT_EQ((*all)[0].fingerprint_short, "cccccccccccc");
    EXPECT_EQ((*all)[1].format_label, "MetaTrader 5 Deals table (CSV)");
    EXPECT_EQ((*all)[1].fingerprint_short, "bbbbb");
    EXPECT_EQ((*all)[2].format_label, "MetaTrader 4 Detailed Statement (HTML)");
    EXPECT_EQ(import_format_label("x@y@z"), "x");
    EXPECT_EQ(import_history(g.db(), BatchSelection::ById, 99)->size(), 0u);
    auto by_print = import_history(g.db(), BatchSelection::ByFingerprint, 0, "bbbbb");
    ASSERT_EQ(by_print->size(), 1u);
    EXPECT_EQ(import_batch_list_json(*by_print),
              R"x([{"id":2,"created_ms":200,"account_id":5,"account_label":"MT4 55 · Srv","file_name":"b.htm",)x"
              R"x("fingerprint":"bbbbb","fingerprint_short":"bbbbb","parser":"mt5_deals_csv@2",)x"
              R"x("format_label":"MetaTrader 5 Deals table (CSV)","coverage_from_ms":null,"coverage_to_ms":null,)x"
              R"x("closing_balance":null,"added":1,"matched":0,"enriched":0,"reactivated":0,"conflicts":0,)x"
              R"x("conflicts_open":0,"legacy_confirmed":0,"cash_added":0,"cash_matched":0,"skipped":0,"rejected":0,)x"
              R"x("reconciliation":"","undone_ms":null,"withdrawn":0}])x");
    // A gone account, withdrawn trades counted while they stay withdrawn.
    ASSERT_TRUE(g->exec("PRAGMA foreign_keys = OFF; UPDATE import_batches SET account_id = 7 WHERE id = 1").has_value());
    ASSERT_TRUE(g->exec(fmt::format("UPDATE closed_trades SET status = 'withdrawn', withdrawn_batch = 2 WHERE id IN "
                                    "({}, {}); UPDATE closed_trades SET status = 'active' WHERE id = {}",
                                    K + 1, K + 2, K + 2))
                    .has_value());
    all = import_history(g.db(), BatchSelection::All);
    EXPECT_EQ((*all)[2].account_label, "account 7");
    EXPECT_EQ((*all)[1].withdrawn, 1);
}

TEST_F(ImportUndoDb, PreviewThenUndoThenAgain) {
    const auto before = dump();
    auto p = preview(3);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(dump(), before);
    ASSERT_EQ(p->deleted.size(), 1u);
    EXPECT_EQ(p->deleted[0].trade_id, K + 1);
    ASSERT_EQ(p->withdrawn.size(), 1u);
    EXPECT_EQ(p->withdrawn[0].net, -12.13);
    EXPECT_EQ(p->withdrawn[0].work, std::vector<std::string>{"a journal entry"});
    EXPECT_EQ(p->kept, 1);
    EXPECT_EQ(p->cash_removed, 1);
    EXPECT_EQ(p->cash_kept, 1);
    EXPECT_EQ(p->observations, 3);
    ASSERT_EQ(p->restored.size(), 2u);
    EXPECT_EQ(p->restored[0].text, "#1002: MT5 deal goes back to unknown");
    EXPECT_EQ(p->restored[1].text, "#1002: Profit goes back to 10.00");
    ASSERT_EQ(p->not_restored.size(), 1u);
    EXPECT_EQ(p->not_restored[0].text,
              "#1002: Swap was changed after this import (it is 2.00 now, the import wrote 1.00), so it is left as it "
              "is");
    EXPECT_EQ(p->effects,
              (std::vector<std::string>{
                  "Remove 1 cash flow this import recorded (deposits, withdrawals, credit or fees).",
                  "Keep 1 cash flow another import also listed.",
                  "Delete 1 trade only this import brought in (none has your work on it).",
                  "Withdraw 1 trade only this import brought in that has your work on it: it is left out of every "
                  "list, report and total, but kept with that work under \"Withdrawn by undo\" on this import. "
                  "Importing it again (or MetaTrader syncing it) brings it back.",
                  "Keep 1 trade that MetaTrader's sync, another import or the app's own record also has, with its "
                  "figures.",
                  "Put back 2 values this import filled in or replaced.",
                  "Stop using this statement's closing balance for the account's rebuilt balance (the latest import "
                  "still in place is used, if any).",
                  "Close 1 conflict this import raised and you haven't decided (the journal's figures stay).",
              }));
    ASSERT_EQ(p->explanations.size(), 2u);
    EXPECT_EQ(p->explanations[1],
              "MT4 55 · Srv was added by this import and stays, as an account with no trades from it; archive it in "
              "Settings → Trading accounts if you don't need it.");
    EXPECT_EQ(p->summary,
              "Undo import #3 (statement.htm): 1 trade deleted, 1 withdrawn, 1 kept; 1 cash flow removed; 2 values put "
              "back; 2 things not fully reversed.");

    auto u = import_undo(shared(), 3, kNow);
    ASSERT_TRUE(u.has_value()) << u.error().message;
    EXPECT_EQ(u->undone_ms, kNow);
    auto expected = *p;
    expected.undone_ms = kNow;
    EXPECT_EQ(undo_report_json(*u), undo_report_json(expected));
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM closed_trades WHERE id = {}", K + 1)), 0);
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM journal_entries WHERE trade_id = {}", K + 1)), 0);
    EXPECT_EQ(text(fmt::format("SELECT status || '|' || withdrawn_batch FROM closed_trades WHERE id = {}", K + 3)),
              "withdrawn|3");
    EXPECT_EQ(text(fmt::format("SELECT profit || '|' || swap || '|' || ifnull(deal_id, 'null') FROM closed_trades "
                               "WHERE id = {}",
                               K + 2)),
              "10.0|2.0|null");
    EXPECT_EQ(text("SELECT group_concat(id || ':' || batch_id) FROM account_cash_flows"), "12:2");
    EXPECT_EQ(num("SELECT batch_id FROM import_changes WHERE field = 'currency'"), 2);
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_observations WHERE batch_id = 3"), 0);
    EXPECT_EQ(text("SELECT batch_id || '|' || at_ms || '|' || summary FROM import_undo_log"),
              fmt::format("3|{}|{}", kNow, p->summary));
    EXPECT_EQ(text("SELECT detail FROM import_undo_log"), undo_report_json(*u));
    {
        auto g = shared().lock();
        auto b = import_history(g.db(), BatchSelection::ById, 3);
        EXPECT_EQ((*b)[0].withdrawn, 1);
        EXPECT_EQ((*b)[0].undone_ms, kNow);
    }

    const auto after = dump();
    auto again = import_undo(shared(), 3, kNow + 5);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->summary, "Import #3 (statement.htm) was already undone (2025-01-31 14:05 UTC): nothing changes.");
    EXPECT_EQ(again->undone_ms, kNow);
    EXPECT_EQ(dump(), after);
    EXPECT_EQ(preview(99).error().message, "There is no such import.");
    EXPECT_EQ(import_undo(shared(), 99, kNow).error().message, "There is no such import.");
}

TEST_F(ImportUndoDb, AWriteFailureUndoesNothing) {
    run("CREATE TRIGGER refuse_undo_log BEFORE INSERT ON import_undo_log BEGIN SELECT RAISE(ABORT, 'disk says no'); "
        "END");
    const auto before = dump();
    auto u = import_undo(shared(), 3, kNow);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().message, "Nothing was undone: disk says no");
    EXPECT_EQ(dump(), before);
}

TEST_F(ImportUndoDb, ChangeChainsAndAccountValuesThroughUndoneImports) {
    // Two changes of one field by this import: 10 -> 12.5 -> 13, the record at 13.
    run(fmt::format("DELETE FROM import_changes; UPDATE closed_trades SET profit = 13 WHERE id = {}", K + 2));
    run(fmt::format("INSERT INTO import_changes (batch_id, trade_id, account_id, field, before, after, kind, at_ms) "
                    "VALUES (3, {0}, NULL, 'profit', '10', '12.5', 'fix', 1), (3, {0}, NULL, 'profit', '12.5', '13', "
                    "'fix', 2), (3, NULL, 5, 'info', '\"mid\"', '\"new\"', 'account', 3), "
                    "(1, NULL, 5, 'info', '\"old\"', '\"mid\"', 'account', 0)",
                    K + 2));
    run("UPDATE trading_accounts SET info = 'new' WHERE id = 5; UPDATE import_batches SET undone_ms = 1 WHERE id = 2");
    auto g = shared().lock();
    auto plan = plan_change_undo(g.db(), 3, "Acct", {}, {});
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    ASSERT_EQ(plan->restored.size(), 3u);
    EXPECT_EQ(plan->restored[0].text, "Acct: Account details and balance from the statement goes back to the details "
                                      "before");
    EXPECT_EQ(plan->restored[0].before, Json("old"));
    EXPECT_EQ(plan->restored[1].text, "#1002: Profit goes back to 12.50");
    EXPECT_EQ(plan->restored[2].now, Json(12.5));
    EXPECT_EQ(plan->restored[2].text, "#1002: Profit goes back to 10.00");
    ASSERT_TRUE(apply_change_undo(g.db(), *plan).has_value());
    EXPECT_EQ(*g->query_text(fmt::format("SELECT profit || '|' || (SELECT info FROM trading_accounts WHERE id = 5) FROM "
                                         "closed_trades WHERE id = {}",
                                         K + 2)),
              "10.0|old");
}

TEST(UndoTexts, ValuesAndLabels) {
    struct Case {
        const char* field;
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {"profit", "null", "unknown"},          {"info", "{\"a\":1}", "the details before"},
        {"profit", "12.5", "12.50"},            {"amount", "3", "3.00"},
        {"open_ms", "1700000000000", "2023-11-14 22:13:20"},
        {"close_ms", "1.5", ""},                {"time_ms", "9223372036854775808", ""},
        {"currency", "[\"EUR\",\"\"]", "EUR"},  {"currency", "[\"\",\"x\"]", "unknown"},
        {"symbol", "\"\"", "empty"},            {"symbol", "\"EURUSD\"", "EURUSD"},
        {"lots", "0.5", "0.5"},                 {"deal_id", "true", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(undo_value_text(c.field, *parse_json(c.json)), c.text) << c.field << c.json;
    EXPECT_EQ(undo_field_label("deal_id"), "MT5 deal");
    EXPECT_EQ(undo_field_label("position_id"), "MT5 position");
    EXPECT_EQ(undo_field_label("profit"), "Profit");
    EXPECT_TRUE(stored_json_value(std::string("not json")).is_null());
    EXPECT_TRUE(stored_json_value(std::nullopt).is_null());
}

}  // namespace
}  // namespace corvane::imports
