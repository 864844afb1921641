// The import-history and trade-record-check commands through the dispatcher's frame on a real
// history.db.
#include "app/imports/import_commands.hpp"

#include <gtest/gtest.h>

#include "app/test_support/command_db.hpp"

namespace corvane::imports_app {
namespace {

constexpr std::int64_t kNow = 1'738'332'300'000;

// Two imports of one account: #1 undone (one conflict), #2 in place with two open conflicts and a
// decided one, a trade it brought in and one another source also has.
class ImportCommands : public test_support::CommandDbTest {
protected:
    void SetUp() override {
        CommandDbTest::SetUp();
        register_import_commands(dispatcher, {db, [] { return kNow; }});
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms, name, currency) VALUES
  (5, 'MT4', 'Srv', '55', 'import', 300, '', 'USD');
INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser, undone_ms, settings, summary,
  trades_added, conflicts) VALUES
  (1, 100, 5, 'a.htm', 'aaaaaaaaaaaaaaaa', 'mt4_html@1', 150, '{}', NULL, 0, 1),
  (2, 200, 5, 'b.htm', 'bbbbbbbbbbbbbbbb', 'mt5_deals_csv@2', NULL, '{"tz":"broker"}', 'not json', 1, 3);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit,
  open_ms, close_ms, seen_ms, source) VALUES
  (10, 5, 'mt4_ticket', 1001, 'EURUSD', 'BUY', 1, 1, 1, 12.5, 0, 1001, 0, 'import'),
  (11, 5, 'mt4_ticket', 1002, 'GBPUSD', 'SELL', 1, 1, 1, -3, 0, 1002, 0, 'import');
INSERT INTO trade_observations (trade_id, source, batch_id, symbol, side, lots, open_price, close_price, sl, tp,
  profit, swap, commission, fee, open_ms, close_ms, observed_ms, row_ref) VALUES
  (10, 'import', 2, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, ''),
  (11, 'import', 2, 'GBPUSD', 'SELL', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, ''),
  (11, 'sync', NULL, 'GBPUSD', 'SELL', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, '');
INSERT INTO import_conflicts (id, batch_id, trade_id, field, existing, incoming, resolved_ms, resolution) VALUES
  (1, 1, 10, 'lots', '1', '2', NULL, NULL),
  (2, 2, 10, 'profit', '12.5', '13', NULL, NULL),
  (3, 2, 10, 'lots', '1', '2', 5, 'keep'),
  (4, 2, 11, 'magic', '0', '7', NULL, NULL);
)sql");
    }
    std::string state() {
        return text("SELECT group_concat(id || ':' || IFNULL(resolved_ms, '-') || ':' || IFNULL(resolution, '-'), ',') "
                    "FROM import_conflicts") +
               "|" + text("SELECT group_concat(id || ':' || profit || ':' || lots || ':' || status, ',') FROM closed_trades") +
               "|" + text("SELECT COUNT(*) FROM import_changes") + "|" +
               text("SELECT group_concat(id || ':' || IFNULL(undone_ms, '-'), ',') FROM import_batches");
    }
};

TEST_F(ImportCommands, BatchListAndDetail) {
    const auto list = call_json("import_batches");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], 2);
    EXPECT_EQ(list[0]["format_label"], "MetaTrader 5 Deals table (CSV)");
    EXPECT_EQ(list[0]["conflicts_open"], 2);

    const std::string detail = call("import_batch", {{"id", 2}});
    EXPECT_TRUE(detail.starts_with(R"({"batch":{"id":2,)")) << detail;
    const auto d = call_json("import_batch", {{"id", 2}});
    EXPECT_EQ(d["settings"], Json({{"tz", "broker"}}));
    EXPECT_TRUE(d["reconciliation"].is_null());
    ASSERT_EQ(d["conflicts"].size(), 3u);
    EXPECT_EQ(d["conflicts"][0]["id"], 2);
    EXPECT_EQ(d["conflicts"][2]["id"], 3);  // decided ones last
    EXPECT_TRUE(d["withdrawn"].empty());
    EXPECT_TRUE(d["undo"].is_null());
    EXPECT_NE(detail.find(R"(,"withdrawn":[],"undo":null})"), std::string::npos);
    // An undone batch keeps its conflicts in the detail.
    EXPECT_EQ(call_json("import_batch", {{"id", 1}})["conflicts"].size(), 1u);
    EXPECT_EQ(call("import_batch", {{"id", 9}}), "!There is no such import.");
}

TEST_F(ImportCommands, ConflictListsAndDecisions) {
    EXPECT_EQ(call_json("import_conflicts").size(), 2u);  // open ones of batches not undone
    EXPECT_EQ(call_json("import_conflicts", {{"all", true}}).size(), 3u);
    EXPECT_EQ(call_json("import_conflicts", {{"batchId", 1}, {"all", true}}).size(), 0u);

    const std::string before = state();
    EXPECT_EQ(call("import_conflict_resolve", {{"id", 3}, {"useStatement", true}}), "!this conflict was already decided");
    EXPECT_EQ(call("import_conflict_resolve", {{"id", 99}, {"useStatement", false}}), "!no such conflict");
    EXPECT_EQ(call("import_conflict_resolve", {{"id", 4}, {"useStatement", true}}),
              "!that field can't be changed by an import");
    run("UPDATE closed_trades SET profit = 12 WHERE id = 10");
    const std::string edited = state();
    EXPECT_EQ(call("import_conflict_resolve", {{"id", 2}, {"useStatement", true}}),
              "!the journal's value changed since this conflict was recorded, so it wasn't overwritten; import the "
              "statement again to compare");
    EXPECT_EQ(state(), edited);
    run("UPDATE closed_trades SET profit = 12.5 WHERE id = 10");
    EXPECT_EQ(state(), before);

    const auto used = call_json("import_conflict_resolve", {{"id", 2}, {"useStatement", true}});
    EXPECT_EQ(used["resolution"], "statement");
    EXPECT_EQ(used["resolved_ms"], kNow);
    EXPECT_EQ(text("SELECT profit FROM closed_trades WHERE id = 10"), "13.0");
    EXPECT_EQ(call_json("import_conflict_resolve", {{"id", 4}, {"useStatement", false}})["resolution"], "keep");
    // Keeping is recorded as a change to the same value, beside the statement's value taken.
    EXPECT_EQ(text("SELECT group_concat(field || '=' || before || '>' || after, ' ') FROM import_changes WHERE kind = "
                   "'resolve'"),
              "profit=12.5>13 magic=0>0");
    EXPECT_TRUE(call_json("import_conflicts").empty());

    EXPECT_EQ(call("import_conflict_resolve", {{"id", 4}}),
              "!invalid args `useStatement` for command `import_conflict_resolve`: command import_conflict_resolve "
              "missing required key useStatement");
}

TEST_F(ImportCommands, UndoPreviewChangesNothingAndTheUndoRunsOnce) {
    const std::string before = state();
    const std::string preview = call("import_undo_preview", {{"id", 2}});
    EXPECT_TRUE(preview.starts_with(R"({"batch_id":2,"file_name":"b.htm","account_id":5,)")) << preview;
    EXPECT_EQ(call("import_undo_preview", {{"id", 2}}), preview);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(call("import_undo_preview", {{"id", 9}}), "!There is no such import.");

    const auto done = call_json("import_undo", {{"id", 2}});
    EXPECT_EQ(done["undone_ms"], kNow);
    EXPECT_NE(state(), before);
    EXPECT_EQ(call_json("import_batch", {{"id", 2}})["undo"]["at_ms"], kNow);
    const std::string after = state();
    const auto again = call_json("import_undo", {{"id", 2}});
    EXPECT_EQ(state(), after);
    EXPECT_EQ(again["undone_ms"], kNow);
}

TEST_F(ImportCommands, ListsAnswerADatabaseErrorRatherThanNothing) {
    EXPECT_EQ(call("identity_conflicts"), "[]");
    EXPECT_EQ(call("identity_conflict_resolve", {{"id", 4}, {"action", "dismiss"}}),
              "!This check can't be found; refresh the list.");
    EXPECT_EQ(call("identity_conflict_undo", {{"id", 4}}), "!This check can't be found; refresh the list.");
    run("ALTER TABLE import_conflicts RENAME TO import_conflicts_gone");
    run("ALTER TABLE trade_identity_conflicts RENAME TO trade_identity_conflicts_gone");
    EXPECT_TRUE(call("import_conflicts").starts_with("!no such table: import_conflicts")) << call("import_conflicts");
    EXPECT_TRUE(call("identity_conflicts").starts_with("!no such table: trade_identity_conflicts"));
    run("ALTER TABLE import_batches RENAME TO import_batches_gone");
    EXPECT_TRUE(call("import_batches").starts_with("!no such table: import_batches"));
}

}  // namespace
}  // namespace corvane::imports_app
