#include "agents/identity/decisions.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "agents/identity/conflicts.hpp"
#include "agents/imports/preview_cache.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::identity {
namespace {

using records::testing::HistoryDbTest;

constexpr std::int64_t K = std::int64_t{1} << 52;
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kX = K + 1;  // a partial close under its position's number
constexpr std::int64_t kY = K + 2;  // the same piece under its deal number

class IdentityDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms, name) VALUES "
            "(6, 'MT5', 'Srv', '6', 'bridge', 0, 'Main')");
    }
    void trade(std::int64_t id, std::int64_t ext, std::string_view position, std::string_view deal, double close,
               std::string_view status = "active") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, position_id, deal_id, status, identity_src, "
                        "magic, comment, currency) VALUES ({}, 6, 'mt5_close', {}, 'EURUSD', 'BUY', 0.5, 1.1, {}, 5, "
                        "100, 200, 0, {}, {}, '{}', 'legacy_sync', 7, 'c', 'USD')",
                        id, ext, close, position, deal, status));
    }
    Row row(std::int64_t id) {
        auto g = shared().lock();
        auto r = records::identity_row_by_id(g.db(), id);
        EXPECT_TRUE(r && *r);
        auto w = records::with_journal_work(g.db(), **r);
        return *w;
    }
    Facts facts(std::int64_t ext, std::optional<std::int64_t> deal, double close, std::string from = "import") {
        Facts f;
        f.ext_id = ext;
        f.position_id = 500;
        f.deal_id = deal;
        f.symbol = "EURUSD";
        f.side = "BUY";
        f.lots = 0.5;
        f.open_price = 1.1;
        f.close_price = close;
        f.profit = 5;
        f.open_ms = 100;
        f.close_ms = 200;
        f.from = std::move(from);
        return f;
    }
    std::int64_t record(std::string_view kind, std::vector<std::int64_t> ids, const Json& evidence,
                        const Preview& preview) {
        auto g = shared().lock();
        auto w = records::record_identity_conflict(g.db(), 6, kind, ids, evidence, preview, kNow - 1000);
        EXPECT_TRUE(w && *w);
        return g->last_insert_rowid();
    }
    // The partial close recorded twice, with MetaTrader's final close (deal 602) not recorded yet.
    std::int64_t partial_dup(bool with_final = true) {
        trade(kX, 500, "500", "NULL", 1.2);
        trade(kY, 601, "500", "601", 1.2);
        Preview p;
        p.rows = {row(kX), row(kY)};
        p.twin = facts(601, 601, 1.2);
        if (with_final) p.record = facts(602, 602, 1.3);
        return record("mt5_partial_dup", {kX, kY},
                      Json{{"deal_id", 601}, {"final_deal_id", 602}, {"position_id", 500}, {"source", "import"}}, p);
    }
    Result<IdentityConflictView> resolve(std::int64_t id, std::string_view action,
                                         std::optional<std::int64_t> keep = std::nullopt) {
        return resolve_identity_conflict(shared(), id, action, keep, kNow);
    }
    // The database as `sqlite3 .dump` writes it.
    std::string dump(bool without_counters = false) {
        const std::string cmd = "sqlite3 '" + (dir_ / "history.db").string() + "' .dump";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        EXPECT_NE(p, nullptr);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        if (!without_counters) return out;
        std::istringstream in(out);
        std::string line, kept;
        while (std::getline(in, line))
            if (line.find("sqlite_sequence") == std::string::npos && line.find("trade_id_hwm") == std::string::npos)
                kept += line + "\n";
        return kept;
    }
    void expect_refused(std::int64_t id, std::string_view action, std::optional<std::int64_t> keep,
                        std::string_view sentence) {
        const auto before = dump();
        auto r = resolve(id, action, keep);
        ASSERT_FALSE(r.has_value()) << action;
        EXPECT_EQ(r.error().message, sentence) << action;
        EXPECT_EQ(dump(), before) << action;
    }
    void expect_undo_refused(std::int64_t id, std::string_view sentence) {
        const auto before = dump();
        auto r = undo_identity_decision(shared(), id);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, sentence);
        EXPECT_EQ(dump(), before);
    }
    std::vector<IdentityConflictView> list(bool all) {
        auto r = list_identity_conflicts(shared(), all);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.value_or(std::vector<IdentityConflictView>{});
    }
    void journal_entry(std::int64_t trade_id) {
        run(fmt::format("INSERT INTO journal_entries (trade_id, notes, updated_ms) VALUES ({}, 'mine', 1)", trade_id));
    }
};

TEST(FactsReaders, ObjectAndArrayFormsAndTheirErrors) {
    const std::string object =
        R"({"ext_id":5,"position_id":null,"fee":3,"pos_state":"closed","symbol":"X","side":"BUY","lots":1,)"
        R"("open_price":1.5,"close_price":2,"sl":0,"tp":0,"profit":-1,"swap":0,"commission":0,"open_ms":1,)"
        R"("close_ms":2,"from":""})";
    auto a = facts_from_value(*parse_json(object));
    ASSERT_TRUE(a.has_value()) << a.error().message;
    EXPECT_EQ(a->ext_id, 5);
    EXPECT_FALSE(a->deal_id);
    EXPECT_EQ(a->pos_state, "closed");
    auto b = facts_from_value(*parse_json(R"([5,null,null,"closed","X","BUY",1,1.5,2,0,0,-1,0,0,1,2,""])"));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(records::identity_preview_json({{}, *a, std::nullopt}),
              records::identity_preview_json({{}, *b, std::nullopt}));
    // Short array, fractional id, missing required field, repeated key (strict text reader).
    EXPECT_FALSE(facts_from_value(*parse_json(R"([5,null,null,"closed","X","BUY",1,1.5,2,0,0,-1,0,0,1,2])")));
    EXPECT_FALSE(facts_from_value(*parse_json(R"({"ext_id":1.5})")));
    EXPECT_FALSE(facts_from_value(*parse_json(R"({"ext_id":1})")));
    EXPECT_FALSE(read_preview(R"({"rows":[],"rows":[]})"));
    // Preview: only rows; no rows is an error; a row without work; a row without status.
    auto p = read_preview(R"({"rows":[]})");
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->rows.empty() && !p->record && !p->twin);
    EXPECT_FALSE(read_preview(R"({"record":null})"));
    auto r = read_preview(std::string(R"({"rows":[{"trade_id":9,"status":"active","facts":)") + object + "}]}");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->rows[0].work.empty());
    EXPECT_FALSE(read_preview(std::string(R"({"rows":[{"trade_id":9,"facts":)") + object + "}]}"));
    // Round trip keeps none values and empty work lists.
    Preview full{r->rows, *a, *b};
    auto back = read_preview(records::identity_preview_json(full));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(records::identity_preview_json(*back), records::identity_preview_json(full));
}

TEST(JsonIdList, ReadsOnlyExactIntegers) {
    EXPECT_EQ(json_id_list(*parse_json(R"({"inserted":[3,"x",4.5,5,9223372036854775808]})"), "inserted"),
              (std::vector<std::int64_t>{3, 5}));
    EXPECT_TRUE(json_id_list(*parse_json("[1,2]"), "inserted").empty());
    EXPECT_TRUE(json_id_list(*parse_json(R"({"inserted":7})"), "inserted").empty());
    EXPECT_EQ(json_exact_i64(*parse_json("4503599627370497")), 4503599627370497);
    EXPECT_FALSE(json_exact_i64(*parse_json("77.0")));
}

TEST_F(IdentityDb, ListTextsActionsOrderStalenessAndMalformedRows) {
    const auto dup = partial_dup();
    // A key mismatch on an account that is gone, with only the final deal in its evidence.
    trade(K + 3, 700, "NULL", "701", 1);
    Preview km;
    km.rows = {row(K + 3)};
    {
        auto g = shared().lock();
        ASSERT_TRUE(records::record_identity_conflict(g.db(), 7, "key_mismatch", {K + 3},
                                                      Json{{"final_deal_id", 77}, {"reported_deal_id", 77.0},
                                                           {"recorded_deal_id", 701}},
                                                      km, kNow)
                        .has_value());
    }
    const auto mismatch = num("SELECT MAX(id) FROM trade_identity_conflicts");
    // A malformed row written by hand, and a superseded one.
    run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, status, created_ms, "
        "resolved_ms, resolution) VALUES (6, 'mt5_final_missing', '[1,\"a\"]', '{\"source\":\"legacy_sync\"}', "
        "'{\"rows\":5}', 'resolved', 1, 2, '{\"action\":\"superseded\",\"by\":9}')");
    const auto malformed = num("SELECT MAX(id) FROM trade_identity_conflicts");

    auto open = list(false);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, mismatch);
    EXPECT_EQ(open[1].id, dup);
    EXPECT_EQ(open[0].account_label, "account 7");
    EXPECT_EQ(open[0].title, "Record numbers that disagree");
    EXPECT_EQ(open[0].explanation,
              "#700 is recorded with deal #701, but MetaTrader reports deal #77 for it. Nothing was changed: decide "
              "below.");
    EXPECT_EQ(open[1].account_label, "Main");
    EXPECT_EQ(open[1].title, "A closing piece recorded twice");
    EXPECT_EQ(open[1].explanation,
              "Position #500 was closed in parts. An older Gantrel recorded the partial close (deal #601) under the "
              "position's own number, and it was recorded again under its deal number. MetaTrader's records show deal "
              "#601 belongs to position #500. Its final close was deal #602, which isn't recorded yet. Nothing was "
              "changed: decide below.");
    ASSERT_EQ(open[1].actions.size(), 3u);
    EXPECT_EQ(open[1].actions[0].key, "merge");
    EXPECT_EQ(open[1].actions[0].keep, kX);
    EXPECT_EQ(open[1].actions[0].label, "These are the same closing piece");
    EXPECT_EQ(open[1].actions[1].label, "Use the statement");
    EXPECT_EQ(open[1].actions[2].label, "Keep both");
    EXPECT_FALSE(open[1].undo);

    auto all = list(true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, malformed);
    EXPECT_TRUE(all[2].trade_ids.empty());
    EXPECT_TRUE(all[2].preview.rows.empty());
    EXPECT_TRUE(all[2].actions.empty());
    EXPECT_FALSE(all[2].undo);
    EXPECT_EQ(all[2].title, "A final close that can't be recorded");
    EXPECT_NE(all[2].explanation.find("Update Gantrel to 3.04"), std::string::npos);
    EXPECT_NE(all[2].explanation.find("for ? than"), std::string::npos);

    // The JSON form: keys in their order, resolution parsed.
    const auto text = identity_conflict_view_json(all[2]);
    EXPECT_EQ(text.rfind(fmt::format(R"({{"id":{},"account_id":6,"account_label":"Main","kind")", malformed), 0), 0u);
    EXPECT_NE(text.find(R"("resolution":{"action":"superseded","by":9},"actions":[],"undo":false})"),
              std::string::npos);

    // Work on both rows offers one merge per row; a withdrawn row leaves only "Keep both".
    journal_entry(kX);
    run(fmt::format("INSERT INTO journal_images (trade_id, file, added_ms) VALUES ({}, 'p', 1)", kY));
    Preview worked;
    worked.rows = {row(kX), row(kY)};
    worked.twin = facts(601, 601, 1.2);
    const auto both = record("mt5_partial_dup", {kY, kX}, Json{{"source", "hist2"}}, worked);
    auto v = list(false);
    const auto& w = *std::find_if(v.begin(), v.end(), [&](auto& c) { return c.id == both; });
    ASSERT_EQ(w.actions.size(), 3u);
    EXPECT_EQ(w.actions[0].label, "These are the same closing piece: keep #500's notes");
    EXPECT_EQ(w.actions[1].keep, kY);
    run(fmt::format("UPDATE closed_trades SET status = 'withdrawn' WHERE id = {}", kY));
    for (const auto& c : list(false)) {
        if (c.id == mismatch) continue;
        ASSERT_EQ(c.actions.size(), 1u);
        EXPECT_EQ(c.actions[0].key, "dismiss");
    }
}

TEST_F(IdentityDb, DismissAndItsUndo) {
    const auto id = partial_dup();
    const auto before = dump();
    imports::import_preview_cache().put(std::make_shared<imports::Cached>());
    auto r = resolve(id, "dismiss");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, "dismissed");
    EXPECT_EQ(r->resolved_ms, kNow);
    EXPECT_EQ(text("SELECT resolution FROM trade_identity_conflicts"), R"({"action":"dismiss"})");
    EXPECT_TRUE(r->undo);
    EXPECT_FALSE(imports::import_preview_cache().get());
    expect_refused(id, "dismiss", std::nullopt, "This check was already decided.");

    auto u = undo_identity_decision(shared(), id);
    ASSERT_TRUE(u.has_value()) << u.error().message;
    EXPECT_EQ(u->status, "open");
    EXPECT_FALSE(u->resolved_ms);
    EXPECT_EQ(dump(), before);
    expect_undo_refused(id, "This check has nothing to undo.");
    expect_undo_refused(id + 100, "This check can't be found; refresh the list.");
}

TEST_F(IdentityDb, MergeInsertsTheFinalCloseAndUndoRestoresEverything) {
    const auto id = partial_dup();
    const auto before = dump(true);
    auto r = resolve(id, "merge");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, "resolved");
    const auto res = r->resolution;
    EXPECT_EQ(res["keep"], kX);
    EXPECT_EQ(res["retired"], kY);
    ASSERT_EQ(res["inserted"].size(), 1u);
    const std::int64_t inserted = res["inserted"][0].get<std::int64_t>();
    EXPECT_EQ(res["observations"].size(), 2u);
    // Alphabetical keys outside, the facts in their own order inside.
    EXPECT_EQ(text(fmt::format("SELECT substr(resolution, 1, 40) FROM trade_identity_conflicts WHERE id = {}", id)),
              R"({"action":"merge","before":{"keep":{"ext)");
    EXPECT_EQ(text(fmt::format("SELECT ext_id || '|' || deal_id || '|' || identity_src || '|' || status FROM "
                               "closed_trades WHERE id = {}",
                               kX)),
              "601|601|repair|active");
    EXPECT_EQ(text(fmt::format("SELECT ext_kind || '|' || status FROM closed_trades WHERE id = {}", kY)),
              "mt5_merged|withdrawn");
    EXPECT_EQ(text(fmt::format("SELECT ext_id || '|' || deal_id || '|' || magic || '|' || comment || '|' || currency "
                               "|| '|' || pos_state || '|' || identity_src || '|' || seen_ms FROM closed_trades WHERE "
                               "id = {}",
                               inserted)),
              fmt::format("602|602|7|c|USD|closed|repair|{}", kNow));
    EXPECT_EQ(text(fmt::format("SELECT group_concat(row_ref, ' / ') FROM trade_observations WHERE source = 'repair'")),
              "repair: the same closing piece (deal #601), confirmed by you / repair: the final close of position #602 "
              "(deal #602)");

    auto u = undo_identity_decision(shared(), id);
    ASSERT_TRUE(u.has_value()) << u.error().message;
    EXPECT_EQ(u->status, "open");
    EXPECT_EQ(dump(true), before);
}

TEST_F(IdentityDb, MergeSupersedesChecksOnTheRetiredRecordAndTheyStayResolved) {
    const auto id = partial_dup(false);
    Preview one;
    one.rows = {row(kY)};
    const auto other = record("key_mismatch", {kY}, Json{{"source", "hist2"}}, one);
    auto r = resolve(id, "merge");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->resolution["inserted"].empty());
    EXPECT_EQ(text(fmt::format("SELECT status || '|' || resolved_ms || '|' || resolution FROM "
                               "trade_identity_conflicts WHERE id = {}",
                               other)),
              fmt::format(R"(resolved|{}|{{"action":"superseded","by":{}}})", kNow, id));
    ASSERT_TRUE(undo_identity_decision(shared(), id).has_value());
    EXPECT_EQ(text(fmt::format("SELECT status FROM trade_identity_conflicts WHERE id = {}", other)), "resolved");
    expect_undo_refused(other, "This check has nothing to undo.");
}

TEST_F(IdentityDb, MergeRefusalsLeaveTheDatabaseAlone) {
    const auto id = partial_dup();
    expect_refused(id, "merge", K + 99, "Choose one of the two records.");
    expect_refused(id, "clear_deal", std::nullopt, "That choice isn't offered for this check.");
    expect_refused(id, "nonsense", std::nullopt, "That choice isn't offered for this check.");
    expect_refused(id + 50, "merge", std::nullopt, "This check can't be found; refresh the list.");
    journal_entry(kY);
    expect_refused(id, "merge", kX, "The other record has your journal work: keep its notes instead.");
    run(fmt::format("INSERT INTO journal_images (trade_id, file, added_ms) VALUES ({}, 'p', 1)", kX));
    expect_refused(id, "merge", std::nullopt, "Both records have your journal work: choose whose notes to keep.");
    // A record that retired an earlier piece under the same number.
    run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                    "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES ({}, 6, 'mt5_merged', 601, 'X', "
                    "'BUY', 1, 1, 1, 0, 0, 0, 0, 'withdrawn')",
                    K + 40));
    expect_refused(id, "merge", kX, "An earlier merge already retired a record with this number; choose Keep both.");
    // Records changed since the check: only "Keep both" is left.
    run(fmt::format("UPDATE closed_trades SET deal_id = 999 WHERE id = {}", kX));
    expect_refused(id, "merge", std::nullopt, std::string(kStaleCheck));
}

TEST_F(IdentityDb, MergeUndoRefusals) {
    const auto id = partial_dup();
    auto r = resolve(id, "merge");
    ASSERT_TRUE(r.has_value());
    const auto inserted = r->resolution["inserted"][0].get<std::int64_t>();
    journal_entry(inserted);
    expect_undo_refused(id, "The final close this decision recorded has your journal work now, so it can't be undone.");
    run(fmt::format("DELETE FROM journal_entries WHERE trade_id = {}", inserted));
    // A later correction of the kept record is never overwritten.
    run(fmt::format("UPDATE closed_trades SET profit = 6 WHERE id = {}", kX));
    expect_undo_refused(id, std::string(kChangedSinceDecision));
    run(fmt::format("UPDATE closed_trades SET profit = 5 + 1e-12 WHERE id = {}", kX));
    // The retired record deleted meanwhile.
    run(fmt::format("DELETE FROM closed_trades WHERE id = {}", kY));
    expect_undo_refused(id, "The merged record no longer exists, so this can't be undone.");
    // An incomplete log.
    run(fmt::format("UPDATE trade_identity_conflicts SET resolution = json_remove(resolution, '$.before') WHERE id = {}",
                    id));
    expect_undo_refused(id, "This decision's log is incomplete.");
}

TEST_F(IdentityDb, StatementOnAnImportCheckResolvesThatBatchAndUndoes) {
    trade(kX, 500, "500", "NULL", 1.2);
    run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
        "(3, 1, 6, 'f.htm', 'ab', 'mt5_html'), (4, 1, 6, 'g.htm', 'cd', 'mt5_html')");
    run(fmt::format("INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming) VALUES "
                    "(3, {0}, 'profit', '5', '7'), (4, {0}, 'profit', '5', '8'), (3, {0}, 'swap', '0', '1')",
                    kX));
    Preview p;
    p.rows = {row(kX)};
    p.record = facts(500, 602, 1.3);
    p.record->profit = 7;
    const auto id = record("key_mismatch", {kX}, Json{{"batch_id", 3}, {"source", "import"}}, p);
    const auto before = dump(true);
    auto r = resolve(id, "statement");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(text(fmt::format("SELECT deal_id || '|' || profit || '|' || identity_src FROM closed_trades WHERE id = {}",
                               kX)),
              "602|7.0|repair");
    EXPECT_EQ(text("SELECT group_concat(batch_id || ':' || field || ':' || before || '>' || after || ':' || kind) FROM "
                   "import_changes"),
              "3:profit:5>7:resolve,3:swap:0>1:resolve");
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_conflicts WHERE resolution = 'statement'"), 2);
    EXPECT_EQ(text("SELECT row_ref FROM trade_observations"), "repair: the statement's record used, confirmed by you");
    ASSERT_TRUE(undo_identity_decision(shared(), id).has_value());
    EXPECT_EQ(dump(true), before);
}

TEST_F(IdentityDb, StatementRefusalsAndTheFirstFaultAfterASyncLikeChange) {
    trade(kX, 500, "500", "NULL", 1.2);
    trade(kY, 900, "500", "602", 1.2);
    Preview p;
    p.rows = {row(kX)};
    p.record = facts(500, 602, 1.3, "hist2");
    const auto id = record("key_mismatch", {kX}, Json{{"source", "hist2"}}, p);
    expect_refused(id, "statement", std::nullopt,
                   fmt::format("Deal 602 is already recorded on another trade (internal id {}); choose Keep as it is.",
                               kY));
    run(fmt::format("DELETE FROM closed_trades WHERE id = {}", kY));
    auto r = resolve(id, "statement");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(text("SELECT row_ref FROM trade_observations"), "repair: MetaTrader's record used, confirmed by you");
    // A sync corrects the figures afterwards: the undo refuses and changes nothing.
    run(fmt::format("UPDATE closed_trades SET close_price = 1.31, identity_src = 'hist2' WHERE id = {}", kX));
    expect_undo_refused(id, std::string(kChangedSinceDecision));
}

TEST_F(IdentityDb, ClearDealAndItsUndo) {
    trade(kX, 500, "500", "601", 1.2);
    Preview p;
    p.rows = {row(kX)};
    const auto id = record("import_deal_on_conflict", {kX}, Json{{"batch_id", 3}, {"deal_id", 601}}, p);
    auto views = list(false);
    ASSERT_EQ(views[0].actions.size(), 2u);
    EXPECT_EQ(views[0].actions[0].label, "Keep the journal's figures and remove the deal number");
    EXPECT_EQ(views[0].explanation,
              "An earlier statement import attached deal #601 to #500 while their figures disagreed. The deal number "
              "may belong to another closing piece. Nothing else was changed: decide below.");
    const auto before = dump();
    ASSERT_TRUE(resolve(id, "clear_deal").has_value());
    EXPECT_EQ(num(fmt::format("SELECT deal_id IS NULL FROM closed_trades WHERE id = {}", kX)), 1);
    EXPECT_EQ(text("SELECT resolution FROM trade_identity_conflicts"),
              fmt::format(R"({{"action":"clear_deal","deal_id":601,"trade_id":{}}})", kX));
    ASSERT_TRUE(undo_identity_decision(shared(), id).has_value());
    EXPECT_EQ(dump(), before);
    // A deal number given back meanwhile stays; the undo still succeeds.
    ASSERT_TRUE(resolve(id, "clear_deal").has_value());
    run(fmt::format("UPDATE closed_trades SET deal_id = 777 WHERE id = {}", kX));
    ASSERT_TRUE(undo_identity_decision(shared(), id).has_value());
    EXPECT_EQ(num(fmt::format("SELECT deal_id FROM closed_trades WHERE id = {}", kX)), 777);
    // Changed since the check: one choice left, so the stale sentence.
    expect_refused(id, "clear_deal", std::nullopt, std::string(kStaleCheck));
}

TEST_F(IdentityDb, InboxEventsGeneration) {
    struct Case {
        const char* stored;  // nullptr: absent
        std::int64_t read, bumped;
    };
    const Case cases[] = {{nullptr, 0, 1},   {"+41", 41, 42}, {"-3", -3, -2}, {"abc", 0, 1},
                          {"", 0, 1},        {"+-4", 0, 1},   {"99999999999999999999", 0, 1},
                          {"9223372036854775807", INT64_MAX, 1}};
    for (const auto& c : cases) {
        auto g = shared().lock();
        ASSERT_TRUE(g->exec("DELETE FROM app_kv WHERE k = 'inbox.events_gen'").has_value());
        if (c.stored) {
            ASSERT_TRUE(records::app_kv_put(g.db(), "inbox.events_gen", c.stored).has_value());
        }
        EXPECT_EQ(records::read_inbox_events_gen(g.db()), c.read) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(records::bump_inbox_events_gen(g.db()), c.bumped);
        EXPECT_EQ(records::app_kv_get(g.db(), "inbox.events_gen")->value_or(""), std::to_string(c.bumped));
    }
    EXPECT_EQ(records::inbox_events_gen(shared()), 1);
}

}  // namespace
}  // namespace corvane::identity
