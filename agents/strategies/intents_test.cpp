#include "agents/strategies/intents.hpp"

#include <unistd.h>

#include <filesystem>

#include <sodium.h>

#include <gtest/gtest.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/approach.hpp"
#include "core/sqlite/sqlite.hpp"

#include <fmt/format.h>

namespace corvane::strategies {
namespace {

namespace fs = std::filesystem;

// A real history.db at the current version in a temporary folder.
struct RecordsFixture {
    fs::path dir;
    std::unique_ptr<records::SharedDb> shared;

    RecordsFixture() {
        char tmpl[] = "/tmp/corvane-intents-XXXXXX";
        dir = ::mkdtemp(tmpl);
        auto db = records::open_history_db(dir / "history.db");
        EXPECT_TRUE(db) << db.error().message;
        shared = std::make_unique<records::SharedDb>(std::move(*db));
    }
    ~RecordsFixture() {
        guard.reset();
        shared.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    sql::Db& db() { return guard.emplace(shared->lock()).db(); }
    void unlock() { guard.reset(); }

    std::int64_t account(const std::string& platform, const std::string& login) {
        auto& d = db();
        EXPECT_TRUE(d.run("INSERT INTO trading_accounts (platform, server, login, origin, created_ms) VALUES (?1, "
                          "'Demo', ?2, 'test', 1)",
                          platform, login));
        const auto id = d.last_insert_rowid();
        EXPECT_TRUE(d.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('active_account', ?1)",
                          to_json(Json{{"id", id}, {"login", login}, {"at_ms", 1}})));
        unlock();
        return id;
    }
    std::optional<records::DbGuard> guard;
};

NewIntent manual(std::optional<std::int64_t> account, std::string command_id) {
    NewIntent n;
    n.account_id = account;
    n.symbol = " eurusd ";
    n.side = " buy";
    n.command_id = std::move(command_id);
    n.requested = Json{{"lots", 0.1}, {"sl_points", 200}, {"tp_points", 400}};
    return n;
}

TEST(EntryIntents, RecordedCleanedThenFilledOnceWithTheEntryInOneStep) {
    RecordsFixture f;
    const auto account = f.account(" MT5 ", "5551234");
    auto& db = f.db();
    auto id = insert_intent(db, manual(account, "c1"), 1000);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '4');
    auto row = intent_by_id(db, *id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->symbol, "EURUSD");
    EXPECT_EQ((*row)->side, "BUY");
    EXPECT_EQ((*row)->state, "prepared");
    EXPECT_EQ((*row)->state_ms, 1000);
    EXPECT_EQ(to_json((*row)->requested), R"({"lots":0.1,"sl_points":200,"tp_points":400})");

    ASSERT_TRUE(mark_intent_submitted(db, *id, 1100));
    const IntentOutcome filled{IntentOutcome::Kind::Filled, 77, {}};
    ASSERT_TRUE(settle_intent(db, *id, filled, 1200));
    ASSERT_TRUE(settle_intent(db, *id, filled, 1300));  // a repeated settling changes nothing
    row = intent_by_id(db, *id);
    EXPECT_EQ((*row)->state, "filled");
    EXPECT_EQ((*row)->ticket, 77);
    EXPECT_EQ((*row)->state_ms, 1200);
    auto entries = db.query_int("SELECT COUNT(*) FROM strat_entries WHERE intent_id = ?1", *id);
    EXPECT_EQ(entries->value_or(-1), 1);
    EXPECT_EQ(*db.query_text("SELECT ns || ' ' || captured_state FROM strat_entries WHERE intent_id = ?1", *id),
              "mt5_position not_recorded");

    // A refusal after the fill moves nothing backwards.
    ASSERT_TRUE(settle_intent(db, *id, IntentOutcome{IntentOutcome::Kind::Refused, 0, "late"}, 1400));
    EXPECT_EQ((*intent_by_id(db, *id))->state, "filled");
}

TEST(EntryIntents, BadInputIsRefusedAndNothingIsWritten) {
    RecordsFixture f;
    auto& db = f.db();
    NewIntent n = manual(std::nullopt, "c1");
    n.side = "long";
    EXPECT_EQ(insert_intent(db, n, 1).error().message, "an entry is a BUY or a SELL");
    n = manual(std::nullopt, "c1");
    n.symbol = "  ";
    EXPECT_EQ(insert_intent(db, n, 1).error().message, "an entry needs a symbol");
    ASSERT_TRUE(insert_intent(db, manual(std::nullopt, "c1"), 1));
    EXPECT_FALSE(insert_intent(db, manual(std::nullopt, "c1"), 2));  // one intent per command id
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM strat_intents")->value_or(-1), 1);
}

TEST(EntryIntents, InFlightIntentsBecomeUnknownAtStartAndAreRecoveredByTheirComment) {
    RecordsFixture f;
    const auto account = f.account("MT4", "5551234");
    std::string unknown_id, other_id, no_command_id;
    {
        auto& db = f.db();
        unknown_id = *insert_intent(db, manual(account, "abc"), 10);
        ASSERT_TRUE(mark_intent_submitted(db, unknown_id, 11));
        other_id = *insert_intent(db, manual(account, "def"), 12);
        NewIntent n = manual(account, "");
        n.command_id.reset();
        no_command_id = *insert_intent(db, n, 13);
        f.unlock();
    }
    EXPECT_EQ(mark_intents_unknown_at_start(*f.shared, 500), 3);
    ASSERT_EQ(unknown_intents(*f.shared).size(), 3u);
    {
        auto& db = f.db();
        EXPECT_EQ((*intent_by_id(db, no_command_id))->detail,
                  "The app stopped before the outcome was known. Check MetaTrader for an order with comment qz-?.");
        f.unlock();
    }

    // Rows as the terminal lists them: one carries the first order's comment; two carry the second's.
    auto positions = position_candidates({
        {" 901 ", "BUY", "EURUSD ", " qz-abc "},
        {"902", "BUY", "EURUSD", "qz-def"},
        {"903", "BUY", "eurusd", "qz-def"},
        {"0", "BUY", "EURUSD", "qz-abc"},        // no ticket
        {"904", "BUY_LIMIT", "EURUSD", "qz-abc"},  // not a position
    });
    ASSERT_EQ(positions.size(), 3u);
    auto recovered = reconcile_unknown_intents(*f.shared, account, positions, 600);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(*recovered, std::vector<std::string>{unknown_id});
    auto& db = f.db();
    auto done = *intent_by_id(db, unknown_id);
    EXPECT_EQ(done->state, "filled");
    EXPECT_EQ(done->ticket, 901);
    EXPECT_EQ(done->detail, "recovered: position #901 carries qz-abc");
    EXPECT_EQ(*db.query_text("SELECT ns || ' ' || captured_state || ' ' || evidence FROM strat_entries WHERE "
                             "intent_id = ?1",
                             unknown_id),
              R"(mt4_ticket not_recorded {"account_id":)" + std::to_string(account) +
                  R"(,"by":"reconcile","command_id":"abc","comment":"qz-abc","seen_in":"position","ticket":901})");
    EXPECT_EQ((*intent_by_id(db, other_id))->state, "unknown");  // two matches: left for the trader
}

TEST(ApproachToken, SameApproachSymbolAndSideGiveTheSameTokenAndStaleOnesAreRefused) {
    RecordsFixture f;
    auto& db = f.db();
    const auto none = approach_token(db, ApproachKind::NonePlanned, std::nullopt, " eurusd", "buy");
    ASSERT_TRUE(none && *none);
    EXPECT_EQ(**none, approach_token_of("none", "EURUSD", "BUY"));
    EXPECT_EQ(none->value().size(), 32u);
    EXPECT_NE(**none, approach_token_of("none", "EURUSD", "SELL"));
    EXPECT_FALSE(*approach_token(db, ApproachKind::Skip, std::nullopt, "EURUSD", "BUY"));

    ASSERT_TRUE(db.run("INSERT INTO strat_plans (origin, symbol, side, rationale, created_ms) VALUES ('manual', "
                       "'EURUSD', 'SELL', 'fade the high', 42)"));
    const auto plan = db.last_insert_rowid();
    auto sell = approach_token(db, ApproachKind::Plan, plan, "eurusd ", "SELL");
    ASSERT_TRUE(sell && *sell);
    EXPECT_EQ(**sell, approach_token_of(fmt::format("plan:{}|42", plan), "EURUSD", "SELL"));
    EXPECT_EQ(approach_token(db, ApproachKind::Plan, plan, "EURUSD", "BUY").error().message,
              "APPROACH_STALE: your plan is for SELL EURUSD; write one for this order");
    EXPECT_EQ(approach_token(db, ApproachKind::Plan, plan + 1, "EURUSD", "SELL").error().message,
              "APPROACH_STALE: the plan you wrote no longer exists");
    EXPECT_EQ(approach_token(db, ApproachKind::Reference, 999, "EURUSD", "SELL").error().message,
              "APPROACH_STALE: the approach you picked no longer exists");
}

TEST(ApproachOptions, CurrentVersionsAndSavedStrategiesOnly) {
    RecordsFixture f;
    auto& db = f.db();
    EXPECT_EQ(*approach_options(db), R"({"playbooks":[],"rules":[],"saved":[]})");
    ASSERT_TRUE(db.exec(R"sql(
        INSERT INTO playbooks (id, archived, created_ms, updated_ms) VALUES (1, 0, 1, 1), (2, 1, 1, 1);
        INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES
            (10, 1, 1, 'Breakout', 1), (11, 1, 2, 'Breakout two', 2), (12, 2, 1, 'Archived', 1);
        INSERT INTO playbook_rules (version_id, grp, position, text) VALUES (11, 'g', 1, 'a'), (11, 'g', 2, 'b');
        INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot, snapshot_hash,
            created_ms) VALUES (5, 'playbook', '1', '11', 'v2', 'Breakout two', '{}', printf('%064d', 0), 1),
            (6, 'plan', '3', '3', 'v1', 'plan', '{}', printf('%064d', 1), 1);
        INSERT INTO strat_saved (ref_id, label, source, saved_ms) VALUES (5, 'My breakout', 'playbook', 1);
        INSERT INTO strat_saved (ref_id, label, source, saved_ms) VALUES (6, 'A plan', 'plan', 1);
    )sql"));
    EXPECT_EQ(*approach_options(db),
              R"({"playbooks":[{"playbook_id":1,"version_id":11,"version":2,"name":"Breakout two","rules":2}],)"
              R"("rules":[],"saved":[{"saved_id":1,"ref_id":5,"kind":"playbook","label":"My breakout","version_label":"v2"}]})");
}

TEST(ApproachToken, AReferenceIsUsableUntilItsVersionChangesOrGoes) {
    RecordsFixture f;
    auto& db = f.db();
    ASSERT_TRUE(db.exec(R"sql(
        INSERT INTO playbooks (id, archived, created_ms, updated_ms) VALUES (1, 0, 1, 1);
        INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (11, 1, 2, 'Breakout', 2);
        INSERT INTO playbook_rules (id, version_id, grp, position, text) VALUES (7, 11, 'entry', 1, 'close above');
    )sql"));
    const Json snapshot = {{"playbook_id", 1}, {"version", 2}, {"name", "Breakout"}, {"description", ""},
                           {"rationale", ""}, {"market_context", ""},
                           {"rules", {{{"id", 7}, {"group", "entry"}, {"position", 1}, {"text", "close above"},
                                       {"required", true}}}}};
    const std::string text = to_json(snapshot);
    unsigned char digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string hash;
    for (unsigned char b : digest) hash += fmt::format("{:02x}", b);
    ASSERT_TRUE(db.run("INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot, "
                       "snapshot_hash, created_ms) VALUES (5, 'playbook', '1', '11', 'v2', 'Breakout', ?1, ?2, 1), "
                       "(6, 'rule', '3', '40', 'v1', 'Gone', '{}', printf('%064d', 0), 1), "
                       "(8, 'system', 'trend_desk', 'code-1', 'code', 'Trend desk', '{}', printf('%064d', 1), 1)",
                       text, hash));
    auto token = approach_token(db, ApproachKind::Reference, 5, "EURUSD", "BUY");
    ASSERT_TRUE(token && *token) << (token ? "" : token.error().message);
    EXPECT_EQ(**token, approach_token_of("ref:5|11|" + hash, "EURUSD", "BUY"));
    EXPECT_TRUE(approach_token(db, ApproachKind::Reference, 8, "EURUSD", "BUY"));
    EXPECT_EQ(approach_token(db, ApproachKind::Reference, 6, "EURUSD", "BUY").error().message,
              "APPROACH_STALE: that rule version no longer exists");
    ASSERT_TRUE(db.exec("UPDATE playbook_rules SET text = 'close well above' WHERE id = 7"));
    EXPECT_EQ(approach_token(db, ApproachKind::Reference, 5, "EURUSD", "BUY").error().message,
              "APPROACH_STALE: that playbook version's wording changed since you picked it");
}

TEST(EntryIntents, TheTraderResolvesAnUnknownOrderFromItsCandidatesOrAbandonsIt) {
    RecordsFixture f;
    const auto account = f.account("MT5", "5551234");
    std::string a, b;
    {
        auto& db = f.db();
        NewIntent n = manual(account, "abc");
        n.none_planned = true;
        a = *insert_intent(db, n, 10);
        b = *insert_intent(db, manual(account, "def"), 11);
        f.unlock();
    }
    mark_intents_unknown_at_start(*f.shared, 20);
    {
        auto& db = f.db();
        auto orders = unknown_orders_json(db);
        ASSERT_TRUE(orders) << orders.error().message;
        auto doc = parse_json(*orders);
        ASSERT_TRUE(doc && doc->size() == 2u) << *orders;
        EXPECT_EQ((*doc)[0]["intent"]["id"], a);
        EXPECT_EQ((*doc)[0]["approach"], "No planned strategy");
        EXPECT_TRUE((*doc)[1]["approach"].is_null());
        EXPECT_EQ(orders->find(R"({"intent":{"id":)"), 1u);  // the column order is kept

        const std::vector<Candidate> live = {{"EURUSD", "BUY", "qz-abc", "position", 501},
                                             {"EURUSD", "SELL", "qz-abc", "position", 502}};
        auto candidates = unknown_intent_candidates(db, *unknown_intent_for_resolution(db, a), live);
        ASSERT_TRUE(candidates);
        ASSERT_EQ(candidates->size(), 1u);
        EXPECT_EQ(unknown_candidates_json(*candidates),
                  R"([{"ticket":501,"symbol":"EURUSD","side":"BUY","source":"position","comment_matches":true}])");
        f.unlock();
    }
    const auto live = std::make_optional(std::make_pair(account, std::vector<Candidate>{
                                                                     {"EURUSD", "BUY", "qz-abc", "position", 501}}));
    EXPECT_EQ(resolve_unknown_intent(*f.shared, a, 502, live, 30).error().message,
              "pick one of the positions listed: same account, symbol and side");
    ASSERT_TRUE(resolve_unknown_intent(*f.shared, a, 501, live, 30));
    ASSERT_TRUE(resolve_unknown_intent(*f.shared, b, std::nullopt, std::nullopt, 31));
    EXPECT_EQ(resolve_unknown_intent(*f.shared, b, std::nullopt, std::nullopt, 32).error().message,
              "that order's outcome is already settled");
    EXPECT_EQ(resolve_unknown_intent(*f.shared, "nope", std::nullopt, std::nullopt, 32).error().message,
              "that order isn't recorded");
    auto& db = f.db();
    auto filled = *intent_by_id(db, a);
    EXPECT_EQ(filled->state, "filled");
    EXPECT_EQ(filled->detail, "you said it filled as #501");
    EXPECT_EQ(*db.query_text("SELECT captured_state || ' ' || evidence FROM strat_entries WHERE intent_id = ?1", a),
              R"(none_planned {"account_id":)" + std::to_string(account) +
                  R"(,"by":"user","comment_matches":true,"seen_in":"position","ticket":501})");
    auto abandoned = *intent_by_id(db, b);
    EXPECT_EQ(abandoned->state, "abandoned");
    EXPECT_EQ(abandoned->detail, "you said it didn't fill");
}

}  // namespace
}  // namespace corvane::strategies
