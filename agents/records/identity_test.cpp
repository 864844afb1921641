// Trade identity conflicts on a real history.db: the step-64 review on a seeded v63 database,
// recording once, superseding the old sync's conflicts, journal work labels and the open set.
#include "agents/records/identity.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/records_db/migrate.hpp"
#include "core/log/log.hpp"

using namespace corvane;
using namespace corvane::records;

namespace {

class IdentityTest : public records::testing::HistoryDbTest {
protected:
    IdentityPreview one_row_preview(std::int64_t trade_id) {
        IdentityPreview p;
        IdentityRow r;
        r.trade_id = trade_id;
        r.status = "active";
        p.rows.push_back(r);
        return p;
    }
    Result<bool> record(std::int64_t account, std::vector<std::int64_t> ids, const std::string& source,
                        std::string_view kind = "key_mismatch", std::int64_t at = 50) {
        auto g = shared().lock();
        return record_identity_conflict(g.db(), account, kind, ids, Json{{"source", source}},
                                        one_row_preview(ids.front()), at);
    }
};

}  // namespace

TEST_F(IdentityTest, Step64ReviewOnASeededV63Database) {
    open_at(63);
    run(records::testing::seed_script("seed_v63_identity.sql"));
    corvane::log::Capture capture;
    {
        auto g = shared().lock();
        UpgradeHooks hooks = default_upgrade_hooks();
        hooks.now_ms = [] { return std::int64_t{777}; };
        ASSERT_TRUE(g->exec("PRAGMA foreign_keys = OFF").has_value());
        auto r = migrate_history_db(g.db(), 63, hooks, 64);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*g->user_version(), 64);
    }
    EXPECT_EQ(text("SELECT group_concat(kind || ' ' || trade_ids, '; ') FROM "
                   "(SELECT kind, trade_ids FROM trade_identity_conflicts ORDER BY id)"),
              "mt5_partial_dup [10,11]; mt5_partial_dup [30,31]; import_deal_on_conflict [40]");
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_identity_conflicts WHERE status = 'open' AND created_ms = 777"), 3);

    // Pair A: the statement shows y's own deal, so no record; x has no deal number.
    EXPECT_EQ(text("SELECT evidence FROM trade_identity_conflicts WHERE trade_ids = '[10,11]'"),
              R"({"deal_id":600,"final_deal_id":null,"position_id":500,"recorded_deal_id":null,"source":"import"})");
    const std::string preview = text("SELECT preview FROM trade_identity_conflicts WHERE trade_ids = '[10,11]'");
    EXPECT_TRUE(preview.starts_with(
        R"({"rows":[{"trade_id":10,"status":"active","facts":{"ext_id":500,"position_id":null,"deal_id":null,)"
        R"("pos_state":null,"symbol":"EURUSD","side":"BUY","lots":0.5,"open_price":1.1,"close_price":1.2,"sl":0.0,)"
        R"("tp":0.0,"profit":50.0,"swap":0.0,"commission":0.0,"open_ms":1000,"close_ms":2000,"from":"legacy_sync"},)"
        R"("work":["a journal entry","pictures"]},{"trade_id":11,)"))
        << preview;
    EXPECT_TRUE(preview.ends_with(R"("work":[]}],"record":null,"twin":{"ext_id":600,"position_id":500,"deal_id":600,)"
                                  R"("pos_state":null,"symbol":"EURUSD","side":"BUY","lots":0.5,"open_price":1.1,)"
                                  R"("close_price":1.2,"sl":0.0,"tp":0.0,"profit":50.0,"swap":0.0,"commission":0.0,)"
                                  R"("open_ms":1000,"close_ms":2000,"from":"import"}})"))
        << preview;

    // Pair C: the statement's deal differs from y's, so it is the record.
    EXPECT_EQ(text("SELECT evidence FROM trade_identity_conflicts WHERE trade_ids = '[30,31]'"),
              R"({"deal_id":620,"final_deal_id":800,"position_id":520,"recorded_deal_id":800,"source":"import"})");
    EXPECT_EQ(text("SELECT json_extract(preview, '$.record.from') FROM trade_identity_conflicts "
                   "WHERE trade_ids = '[30,31]'"),
              "import");

    // Pass 2: the observation of the enriching batch (not the undone batch's later one).
    EXPECT_EQ(text("SELECT evidence FROM trade_identity_conflicts WHERE trade_ids = '[40]'"),
              R"({"batch_id":1,"deal_id":900,"ext_id":540,"position_id":540,"source":"import"})");
    EXPECT_EQ(num("SELECT json_extract(preview, '$.record.deal_id') FROM trade_identity_conflicts "
                  "WHERE trade_ids = '[40]'"),
              900);
    EXPECT_EQ(text("SELECT json_extract(preview, '$.twin') IS NULL FROM trade_identity_conflicts WHERE trade_ids = '[40]'"),
              "1");
    corvane::log::flush();
    EXPECT_TRUE(capture.contains("trade records to check: mt5_partial_dup on [10,11] (account 2)")) << capture.text();

    // The review changes no closed trade, and the upgrade then goes on to the newest version.
    EXPECT_EQ(num("SELECT COUNT(*) FROM closed_trades"), 11);
    auto g = shared().lock();
    ASSERT_TRUE(migrate_history_db(g.db(), 64).has_value());
}

TEST_F(IdentityTest, RecordingOnceAndSupersedingTheOldSyncsConflicts) {
    run("INSERT INTO trading_accounts (id, platform, origin, created_ms) VALUES (3, 'MT5', 'sync', 1)");
    EXPECT_EQ(record(3, {9}, "legacy_sync").value(), true);
    EXPECT_EQ(record(3, {9, 12}, "legacy_sync").value(), true);  // a new legacy conflict leaves the old open
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_identity_conflicts WHERE status = 'open'"), 2);
    EXPECT_EQ(record(3, {9}, "legacy_sync").value(), false);
    run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)"
        " VALUES (3, 'key_mismatch', '[\"x\"]', '{\"source\":\"legacy_sync\"}', '{}', 1)");

    // [5,9] and [9,5] are different lists; an import conflict naming 9 as twin retires both legacy ones.
    EXPECT_EQ(record(3, {5, 9}, "import", "mt5_final_missing", 60).value(), true);
    const auto by = num("SELECT MAX(id) FROM trade_identity_conflicts");
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM trade_identity_conflicts WHERE status = 'resolved' AND "
                              "resolved_ms = 60 AND resolution = '{{\"action\":\"superseded\",\"by\":{}}}'",
                              by)),
              2);
    EXPECT_EQ(record(3, {9, 5}, "hist2", "mt5_final_missing").value(), true);
    EXPECT_EQ(record(3, {5, 9}, "hist2", "mt5_final_missing").value(), false);
    // The unreadable legacy row was left alone.
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_identity_conflicts WHERE trade_ids = '[\"x\"]' AND status = 'open'"), 1);

    // The open set fails naming the unreadable conflict; without it, it lists the open trades.
    {
        auto g = shared().lock();
        auto bad = open_conflict_trade_ids(g.db());
        ASSERT_FALSE(bad.has_value());
        EXPECT_NE(bad.error().message.find("trade identity conflict "), std::string::npos) << bad.error().message;
        EXPECT_NE(bad.error().message.find(R"(["x"], which is not a list of trade ids)"), std::string::npos);
    }
    run("UPDATE trade_identity_conflicts SET status = 'dismissed' WHERE trade_ids = '[\"x\"]'");
    auto g = shared().lock();
    auto open = open_conflict_trade_ids(g.db());
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(*open, (std::set<std::int64_t>{5, 9}));
}

TEST_F(IdentityTest, ConflictAndItsRetiringAreWrittenTogether) {
    run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)"
        " VALUES (3, 'key_mismatch', '[9]', '{\"source\":\"legacy_sync\"}', '{}', 1)");
    // A resolution the table refuses makes the retiring fail: the new conflict is not kept either.
    run("CREATE TRIGGER refuse_resolve BEFORE UPDATE ON trade_identity_conflicts BEGIN"
        " SELECT RAISE(ABORT, 'refused'); END");
    auto r = record(3, {9}, "import", "mt5_final_missing");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "refused");
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_identity_conflicts"), 1);
}

TEST_F(IdentityTest, JournalWorkLabels) {
    run("INSERT INTO journal_entries (trade_id, notes, updated_ms) VALUES (1, 'n', 1);"
        "INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (1, 1, 'confirmed', 'user'),"
        " (2, 1, 'suggested', 'auto');"
        "INSERT INTO trade_review_progress (trade_id, timeframe, cursor_t, updated_ms) VALUES (1, 'H1', 5, 1);"
        "INSERT INTO trading_days (id, account_id, day, created_ms, updated_ms) VALUES (1, 1, '2026-12-17', 1, 1);"
        "INSERT INTO trading_day_reviews (day_id, completed_ms, fingerprint, snapshot) VALUES"
        " (1, 1, 'f', '{\"tickets\":[3,1]}'), (1, 1, 'f', 'not json');"
        "INSERT INTO strat_assertions (target, target_id, state, by, at_ms) VALUES"
        " ('trade', 1, 'none_planned', 'user', 1);"
        "INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state, created_ms)"
        " VALUES (4, 1, 'mt4_ticket', 1, 1, 'manual', 'none_planned', 1);"
        "INSERT INTO strat_pieces (trade_id, entry_id, link, linked_ms) VALUES (1, 4, 'own_ticket', 1)");
    auto g = shared().lock();
    EXPECT_EQ(journal_work(g.db(), 1).value(),
              (std::vector<std::string>{"a journal entry", "tags", "trade-review progress", "a My Trading Day review",
                                        "an approach you assigned", "its recorded approach"}));
    EXPECT_TRUE(journal_work(g.db(), 2).value().empty());
    EXPECT_EQ(journal_work(g.db(), 3).value(), std::vector<std::string>{"a My Trading Day review"});
}
