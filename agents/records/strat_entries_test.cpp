// Strategy references, entries, closing pieces, AI plans and the step-66 backfill on a real
// history.db.
#include "agents/records/strat_entries.hpp"

#include <gtest/gtest.h>

#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/migrate.hpp"
#include "core/log/log.hpp"

using namespace corvane;
using namespace corvane::records;

namespace {

class StratTest : public records::testing::HistoryDbTest {
protected:
    template <class F>
    auto with_db(F&& fn) {
        auto g = shared().lock();
        return fn(g.db());
    }
    void trade(std::int64_t id, std::int64_t account, std::string_view kind, std::int64_t ext, std::int64_t open_ms,
               std::string_view comment = "", std::string position = "NULL", std::int64_t close_ms = 10) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, comment, position_id) VALUES "
                        "({}, {}, '{}', {}, 'EURUSD', 'BUY', 1, 1, 1, 1, {}, {}, 1, '{}', {})",
                        id, account, kind, ext, open_ms, close_ms, comment, position));
    }
    void entry(std::int64_t id, std::int64_t account, std::string_view ns, std::int64_t ticket) {
        run(fmt::format("INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state, "
                        "created_ms) VALUES ({}, {}, '{}', {}, 1, 'manual', 'captured', 1)",
                        id, account, ns, ticket));
    }
};

std::string pieces_text(const std::vector<ClosingPiece>& pieces) {
    std::string out;
    for (const auto& p : pieces) out += fmt::format("{}:{}:{} ", p.trade_id, p.ext_id, piece_link_text(p.link));
    return out;
}

}  // namespace

TEST(StratRefCanonical, CanonicalTextAndDigest) {
    auto a = parse_json(R"({ "b": [1, 1.0, 1e2], "a": "é/\u0001" })").value();
    EXPECT_EQ(canonical_json(a), "{\"a\":\"é/\\u0001\",\"b\":[1,1.0,100.0]}");
    EXPECT_EQ(canonical_json(Json{{"x", 1e15}, {"y", 1e16}, {"z", 1e-5}, {"w", 1e-6}}),
              R"({"w":1e-6,"x":1000000000000000.0,"y":1e+16,"z":0.00001})");
    EXPECT_EQ(hex_lower_32(sha256("{}")), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    EXPECT_EQ(hex_lower_32(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Digest d{};
    d[0] = 0x0a;
    EXPECT_TRUE(hex_lower_32(d).starts_with("0a00"));
    EXPECT_EQ(lenient_i64("42"), 42);
    EXPECT_EQ(lenient_i64("-7"), -7);
    EXPECT_EQ(lenient_i64("+7"), 7);
    for (const char* bad : {"", "-", "+", "4x2", "trend_desk", "9223372036854775808", "+-7", " 7"})
        EXPECT_EQ(lenient_i64(bad), 0) << bad;
}

TEST_F(StratTest, UpsertFirstRecordingWinsAndReadBack) {
    NewStratRef ref;
    ref.kind = StratRefKind::Playbook;
    ref.source_id = "12";
    ref.version_id = "3";
    ref.version_label = "v3";
    ref.name_at_ref = "First name";
    ref.snapshot = parse_json(R"({"b":2,"a":1})").value();
    auto first = with_db([&](sql::Db& db) { return strat_ref_upsert(db, ref, 100); });
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ref.name_at_ref = "Second name";
    ref.snapshot = parse_json("{ \"a\" : 1, \"b\" : 2 }").value();
    EXPECT_EQ(with_db([&](sql::Db& db) { return strat_ref_upsert(db, ref, 200); }).value(), *first);
    ref.snapshot = Json{{"a", 1.0}, {"b", 2}};
    EXPECT_NE(with_db([&](sql::Db& db) { return strat_ref_upsert(db, ref, 200); }).value(), *first);
    ref.kind = StratRefKind::Plan;
    EXPECT_NE(with_db([&](sql::Db& db) { return strat_ref_upsert(db, ref, 200); }).value(), *first);
    ref.source_id = std::string(101, 's');
    auto refused = with_db([&](sql::Db& db) { return strat_ref_upsert(db, ref, 200); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Query returned no rows");
    EXPECT_EQ(num("SELECT COUNT(*) FROM strat_refs"), 3);

    auto back = with_db([&](sql::Db& db) { return strat_ref_by_id(db, *first); });
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ((*back)->name_at_ref, "First name");
    EXPECT_EQ((*back)->snapshot, (Json{{"a", 1}, {"b", 2}}));
    EXPECT_EQ((*back)->snapshot_hash, hex_lower_32(sha256(R"({"a":1,"b":2})")));
    EXPECT_EQ((*back)->created_ms, 100);
    EXPECT_FALSE((*back)->behaviour_fp.has_value());
    EXPECT_FALSE(with_db([&](sql::Db& db) { return strat_ref_by_id(db, 999); })->has_value());

    run("INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot, snapshot_hash,"
        " behaviour_fp, runtime_note, created_ms) VALUES (40, 'rule', '42', '311', 'v4', 'R', '\"{\"', '" +
        std::string(64, 'a') + "', '', NULL, 5)");
    auto odd = with_db([&](sql::Db& db) { return strat_ref_by_id(db, 40); });
    ASSERT_TRUE(odd.has_value() && odd->has_value());
    EXPECT_EQ((*odd)->behaviour_fp, std::optional<std::string>(""));
    auto origin = ref_run_origin(**odd, "EURUSD", "H1");
    EXPECT_EQ(origin.rule_id, 42);
    EXPECT_EQ(origin.rule_version_id, 311);
    EXPECT_EQ(origin.ref_id, 40);
    EXPECT_EQ(origin.timeframe, "H1");
}

TEST_F(StratTest, ClosingPiecesOfMt5PositionsAndMt4Chains) {
    run("INSERT INTO trading_accounts (id, platform, origin, created_ms) VALUES (2, 'mT5', 'sync', 1),"
        " (3, 'MT4', 'sync', 1), (4, ' MT5 ', 'sync', 1)");
    EXPECT_EQ(with_db([&](sql::Db& db) { return closed_trade_ext_kind(db, 1); }).value(), "legacy");
    EXPECT_EQ(with_db([&](sql::Db& db) { return closed_trade_ext_kind(db, 2); }).value(), "mt5_close");
    EXPECT_EQ(with_db([&](sql::Db& db) { return closed_trade_ext_kind(db, 4); }).value(), "mt4_ticket");
    EXPECT_FALSE(with_db([&](sql::Db& db) { return closed_trade_ext_kind(db, 9); })->has_value());
    EXPECT_TRUE(with_db([&](sql::Db& db) { return position_pieces(db, 9, 1); })->empty());

    // MT5: own ticket (also in the position) listed once, then the deals in closing order; a withdrawn one never.
    trade(1, 2, "mt5_close", 500, 1, "", "500", 50);
    trade(2, 2, "mt5_close", 601, 1, "", "500", 30);
    trade(3, 2, "mt5_close", 602, 1, "", "500", 20);
    trade(4, 2, "mt5_close", 603, 1, "", "500", 10);
    run("UPDATE closed_trades SET status = 'withdrawn' WHERE id = 4");
    EXPECT_EQ(pieces_text(with_db([&](sql::Db& db) { return position_pieces(db, 2, 500); }).value()),
              "1:500:own_ticket 3:602:position_id 2:601:position_id ");

    // MT4: remainders by comment (case ignored) or by recorded parent, ending at a missing link.
    trade(10, 3, "mt4_ticket", 700, 1);
    trade(11, 3, "mt4_ticket", 701, 2, "partial close From #700");
    trade(12, 3, "mt4_ticket", 702, 3);
    run("INSERT INTO trade_observations (trade_id, source, symbol, side, lots, open_price, close_price, profit, swap,"
        " commission, open_ms, close_ms, parent_ext_id, observed_ms) VALUES (12, 'hist2', 'EURUSD', 'BUY', 1, 1, 1, 1,"
        " 0, 0, 3, 10, 701, 1)");
    trade(13, 3, "mt4_ticket", 704, 4, "from #7033");
    EXPECT_EQ(pieces_text(with_db([&](sql::Db& db) { return position_pieces(db, 3, 700); }).value()),
              "10:700:own_ticket 11:701:mt4_chain 12:702:mt4_chain ");

    // A chain never runs past 50 links.
    for (int i = 0; i < 60; ++i) trade(100 + i, 3, "mt4_ticket", 5001 + i, 10 + i, fmt::format("from #{}", 5000 + i));
    EXPECT_EQ(with_db([&](sql::Db& db) { return position_pieces(db, 3, 5000); })->size(), 50u);
}

TEST_F(StratTest, LinkingOrderConflictsAndSelections) {
    run("INSERT INTO trading_accounts (id, platform, origin, created_ms) VALUES (2, 'MT5', 'sync', 1)");
    trade(1, 2, "mt5_close", 500, 1, "", "NULL", 5);
    trade(2, 2, "mt5_close", 601, 1, "", "500", 6);
    trade(3, 2, "mt5_close", 602, 1, "", "700", 7);
    // Trade 2 is in position 500 (entry 20) and is entry 21's own ticket: the own-ticket claim wins.
    entry(20, 2, "mt5_position", 500);
    entry(21, 2, "mt5_position", 601);
    entry(22, 2, "mt5_position", 700);
    run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)"
        " VALUES (2, 'key_mismatch', '[3]', '{\"source\":\"hist2\"}', '{}', 1)");
    auto all = with_db([&](sql::Db& db) { return strat_entries_where(db, EntrySelection::All); });
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(with_db([&](sql::Db& db) { return link_entry_pieces(db, *all, 99); }).value(), 2u);
    EXPECT_EQ(text("SELECT group_concat(trade_id || '>' || entry_id || ' ' || link, ', ') FROM "
                   "(SELECT * FROM strat_pieces ORDER BY trade_id)"),
              "1>20 own_ticket, 2>21 own_ticket");
    EXPECT_EQ(with_db([&](sql::Db& db) { return link_entry_pieces(db, *all, 100); }).value(), 0u);
    run("UPDATE trade_identity_conflicts SET status = 'resolved'");
    EXPECT_EQ(with_db([&](sql::Db& db) { return link_entry_pieces(db, *all, 101); }).value(), 1u);
    EXPECT_EQ(with_db([&](sql::Db& db) { return link_entry_pieces(db, {}, 1); }).value(), 0u);

    EXPECT_EQ(with_db([&](sql::Db& db) { return strat_entries_where(db, EntrySelection::OfAccount, 2); })->size(), 3u);
    auto wrong = with_db([&](sql::Db& db) { return strat_entries_where(db, EntrySelection::All, 2); });
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "Wrong number of parameters passed to query. Got 1, needed 0");
    EXPECT_EQ(with_db([&](sql::Db& db) { return strat_entries_where(db, EntrySelection::OfAccount); }).error().message,
              "Wrong number of parameters passed to query. Got 0, needed 1");

    auto e = with_db([&](sql::Db& db) { return strat_entry_by_ticket(db, 2, "mt5_position", 601); });
    ASSERT_TRUE(e.has_value() && e->has_value());
    EXPECT_EQ((*e)->id, 21);
    EXPECT_FALSE(with_db([&](sql::Db& db) { return strat_entry_by_ticket(db, 2, "mt4_ticket", 601); })->has_value());
}

TEST_F(StratTest, AiPlansOfExecutedIdeas) {
    run("INSERT INTO proposals (id, created_at, kind, symbol, side, risk_pct, sl_points, tp_points, confidence,"
        " rationale, expires_at, status, model) VALUES"
        " (1, 1, 'open', ' eurusd ', 'sell ', 0, 100, 200, 'high', ' because ', 2, 'executed', NULL),"
        " (2, 1, 'close', 'EURUSD', 'BUY', 0, 0, 0, 'high', 'r', 2, 'executed', NULL),"
        " (3, 1, 'open', 'EURUSD', '', 0, 0, 0, 'high', 'r', 2, 'executed', NULL),"
        " (4, 1, 'open', '   ', 'BUY', 0, 0, 0, 'high', 'r', 2, 'executed', NULL)");
    auto plan = with_db([&](sql::Db& db) { return ai_plan_for_proposal(db, 1, 77); });
    ASSERT_TRUE(plan.has_value() && plan->has_value()) << (plan ? "" : plan.error().message);
    EXPECT_EQ(text(fmt::format("SELECT symbol || '|' || side || '|' || rationale || '|' || invalidation || '|' || "
                               "params || '|' || created_ms FROM strat_plans WHERE id = {}",
                               **plan)),
              R"(EURUSD|SELL|because||{"confidence":"high","sl_points":100,"tp_points":200}|77)");
    EXPECT_EQ(with_db([&](sql::Db& db) { return ai_plan_for_proposal(db, 1, 88); }).value(), *plan);
    for (std::int64_t id : {2, 3, 4, 99})
        EXPECT_FALSE(with_db([&](sql::Db& db) { return ai_plan_for_proposal(db, id, 1); })->has_value()) << id;
    EXPECT_EQ(side_from_text(" buy "), std::optional<std::string>("BUY"));
    EXPECT_FALSE(side_from_text("").has_value());
    EXPECT_EQ(parse_ticket_ref("ticket #42 (partial)"), 42);
    EXPECT_FALSE(parse_ticket_ref("Ticket #42").has_value());
    EXPECT_FALSE(parse_ticket_ref("ticket #").has_value());
    EXPECT_FALSE(parse_ticket_ref("ticket #-5").has_value());
    EXPECT_FALSE(parse_ticket_ref("ticket #9223372036854775808").has_value());
    EXPECT_EQ(parse_ticket_ref("ticket #9223372036854775807"), INT64_MAX);
}

TEST_F(StratTest, Step66BackfillOnASeededV65Database) {
    open_at(65);
    run(records::testing::seed_script("seed_v65_entries.sql"));
    corvane::log::Capture capture;
    {
        auto g = shared().lock();
        UpgradeHooks hooks = default_upgrade_hooks();
        hooks.now_ms = [] { return std::int64_t{5000}; };
        auto r = migrate_history_db(g.db(), 65, hooks, 66);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    corvane::log::flush();
    EXPECT_TRUE(capture.contains(
        "closure backfill: Counts { proposals: 10, rule_entries: 1, ai_entries: 2, trend_entries: 1, "
        "ticket_from_result_text: 1, already_linked: 1, rule_without_version: 1, unknown_version: 1, other_code: 1, "
        "no_account: 1, no_ticket: 1, playbook_reviews_untouched: 1, pieces_linked: 4 }"))
        << capture.text();
    EXPECT_EQ(text("SELECT group_concat(proposal_id || ' ' || account_id || ' ' || ns || ' ' || open_ticket || ' ' || "
                   "channel || ' ' || captured_state, '; ') FROM (SELECT * FROM strat_entries WHERE proposal_id "
                   "IS NOT NULL ORDER BY proposal_id)"),
              "1 2 mt5_position 1001 rule recovered; 2 3 mt4_ticket 123 system recovered; "
              "3 2 mt5_position 1003 ai recovered; 8 2 mt5_position 1008 ai recovered");
    EXPECT_EQ(text("SELECT evidence FROM strat_entries WHERE proposal_id = 1"),
              R"({"proposal_id":1,"rule_version_id":7,"snapshot_note":"version config; risk/costs at entry not recorded",)"
              R"("source":"backfill","ticket_from":"proposal"})");
    EXPECT_EQ(text("SELECT evidence FROM strat_entries WHERE proposal_id = 2"),
              R"({"proposal_id":2,"snapshot_note":"settings at entry not recorded","source":"backfill",)"
              R"("ticket_from":"result_text"})");
    EXPECT_EQ(num("SELECT opened_ms FROM strat_entries WHERE proposal_id = 2"), 200);
    EXPECT_EQ(num("SELECT id FROM strat_entries WHERE proposal_id = 8"), 50);  // the placeholder was filled
    EXPECT_EQ(text("SELECT evidence FROM strat_entries WHERE id = 51"), R"({"source":"sync"})");
    EXPECT_EQ(text("SELECT kind || ' ' || source_id || ' ' || version_id || ' ' || version_label || ' ' || name_at_ref "
                   "|| ' ' || behaviour_fp || ' ' || snapshot FROM strat_refs WHERE kind = 'rule'"),
              R"(rule 5 7 v2 Breakout fp7 {"config":{"symbol":"EURUSD","tf":"H1"},"snapshot_note":"version config; risk/costs at entry not recorded"})");
    EXPECT_EQ(text("SELECT snapshot FROM strat_refs WHERE source_id = 'trend_desk'"),
              R"({"settings":null,"snapshot_note":"settings at entry not recorded"})");
    EXPECT_EQ(text("SELECT symbol || ' ' || side || ' ' || params FROM strat_plans WHERE proposal_id = 3"),
              R"(GBPUSD SELL {"confidence":"low","hold_hours":12,"probability":0.6,"sl_points":150,"tp_points":300})");
    EXPECT_EQ(text("SELECT invalidation || ' ' || params FROM strat_plans WHERE proposal_id = 8"),
              R"(below 140 {"confidence":"high","risk_pct":0.5,"sl_points":10,"tp_points":20})");
    // Own tickets and the MT4 chain; trade 65 stays out while its identity conflict is open.
    EXPECT_EQ(text("SELECT group_concat(trade_id || '>' || link, ' ') FROM (SELECT * FROM strat_pieces ORDER BY trade_id)"),
              "61>own_ticket 62>own_ticket 63>mt4_chain 64>mt4_chain");

    // The rest of the upgrade goes through, and the backfill run again finds everything linked.
    auto g = shared().lock();
    ASSERT_TRUE(migrate_history_db(g.db(), 66).has_value());
    auto again = backfill_strategy_entries(g.db(), 6000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->already_linked, 5u);
    EXPECT_EQ(again->pieces_linked, 0u);
}
