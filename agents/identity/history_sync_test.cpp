#include "agents/identity/history_sync.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::identity {
namespace {

using records::testing::HistoryDbTest;

constexpr std::int64_t kDesk = 4242;

struct Deal {
    std::int64_t ticket;
    std::string side = "BUY";
    std::string close = "2026.03.02 10:00:00";
    double lots = 0.1;
    double close_price = 1.1;
    double profit = 10;
    std::int64_t magic = 0;
    std::optional<std::int64_t> position = std::nullopt;
    std::optional<std::int64_t> deal = std::nullopt;
    std::string state = "closed";
};

ReplyRow row_of(const Deal& d) {
    ReplyRow r{{"TICKET", std::to_string(d.ticket)}, {"TYPE", d.side},         {"TIME", "2026.03.01 09:00:00"},
               {"CLOSE_TIME", d.close},               {"SYMBOL", "eurusd"},     {"LOTS", fmt::format("{}", d.lots)},
               {"PRICE", "1.09"},                     {"CLOSE_PRICE", fmt::format("{}", d.close_price)},
               {"PROFIT", fmt::format("{}", d.profit)}, {"SWAP", "-1"},        {"COMMISSION", "-0.5"},
               {"MAGIC", std::to_string(d.magic)},    {"COMMENT", "c"},         {"POS_STATE", d.state}};
    if (d.position) r["POSITION_ID"] = std::to_string(*d.position);
    if (d.deal) r["DEAL"] = std::to_string(*d.deal);
    return r;
}

class SyncDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
            "(5, 'MT4', 'S', '5', 'USD', 'bridge', 0), (6, 'MT5', 'S', '6', 'EUR', 'bridge', 0)");
    }
    accounts::TradingAccount account(std::int64_t id) { return *accounts::get_trading_account(shared(), id); }
    HistorySyncResult sync(std::int64_t id, const std::vector<Deal>& deals, bool hist2, std::int64_t now = 1000) {
        std::vector<ReplyRow> rows;
        for (const auto& d : deals) rows.push_back(row_of(d));
        auto r = sync_closed_trades(shared(), account(id), rows, hist2, kDesk, now);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.value_or(HistorySyncResult{});
    }
    std::string q(const std::string& sql) {
        auto g = shared().lock();
        auto r = g->query_text(sql);
        EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().message;
        return r && *r ? **r : std::string("<none>");
    }
};

TEST(HistoryRows, RequiredFieldsAndReading) {
    auto base = row_of(Deal{77});
    auto with = [&](const char* key, const char* value) {
        auto r = base;
        if (value)
            r[key] = value;
        else
            r.erase(key);
        return r;
    };
    const std::vector<ReplyRow> rows = {
        base,
        with("TICKET", "0"),
        with("TICKET", "-3"),
        with("TICKET", "4503599627370496"),
        with("TICKET", " 5"),
        with("TYPE", "BUY_LIMIT"),
        with("TIME", "2026-03-01 09:00:00"),
        with("CLOSE_TIME", nullptr),
        with("TICKET", "+78"),
    };
    auto parsed = parse_history_rows(rows, true);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].symbol, "EURUSD");
    EXPECT_EQ(parsed[0].open_ms, 1772355600000);
    EXPECT_EQ(parsed[0].pos_state, "closed");
    EXPECT_EQ(parsed[1].ticket, 78);
    auto no_hist2 = parse_history_rows({with("POS_STATE", "open")}, false);
    ASSERT_EQ(no_hist2.size(), 1u);
    EXPECT_FALSE(no_hist2[0].pos_state.has_value());
    EXPECT_TRUE(caps_have_hist2("RISK1, HIST2 ,X"));
    EXPECT_FALSE(caps_have_hist2("HIST20,RISK1"));
}

TEST_F(SyncDb, Mt5HedgingFirstAndSecondSync) {
    const std::vector<Deal> book = {
        {1001, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10, 0, 500, 1001, "open"},
        {1002, "BUY", "2026.03.02 11:00:00", 0.2, 1.2, 20, 0, 500, 1002, "closed"},
        {1003, "SELL", "2026.03.03 11:00:00", 0.3, 1.3, -5, 0, 501, 1003, "closed"},
    };
    auto first = sync(6, book, true);
    EXPECT_TRUE(first.first_sync);
    ASSERT_EQ(first.added.size(), 3u);
    EXPECT_EQ(first.quiet.size(), 3u);
    EXPECT_EQ(first.partial_positions.size(), 1u);
    EXPECT_EQ(q("SELECT group_concat(ext_kind || ':' || ext_id || ':' || position_id || ':' || deal_id || ':' || "
                "pos_state || ':' || identity_src || ':' || currency || ':' || source, ' ') FROM (SELECT * FROM "
                "closed_trades WHERE account_id = 6 ORDER BY ext_id)"),
              "mt5_close:1001:500:1001:open:hist2:EUR:manual mt5_close:1002:500:1002:closed:hist2:EUR:manual "
              "mt5_close:1003:501:1003:closed:hist2:EUR:manual");
    EXPECT_EQ(q("SELECT COUNT(*) FROM trade_observations WHERE source = 'sync' AND row_ref = 'MetaTrader sync'"), "3");
    EXPECT_EQ(q("SELECT v FROM app_kv WHERE k = 'journal.announce_ready.6'"), "1000");
    EXPECT_GE(first.added[0].id, kFirstTradeId);

    auto second = sync(6, book, true, 2000);
    EXPECT_FALSE(second.first_sync);
    EXPECT_TRUE(second.added.empty());
    EXPECT_EQ(q("SELECT COUNT(*) FROM closed_trades"), "3");
    EXPECT_EQ(q("SELECT COUNT(*) FROM trade_observations"), "3");
    EXPECT_EQ(q("SELECT v FROM app_kv WHERE k = 'journal.announce_ready.6'"), "1000");

    // A later trade two days older than the newest is quiet; one 23 hours older is announced.
    auto later = sync(6, {{1010, "BUY", "2026.03.01 10:00:00", 0.1, 1, 1, 0, 510, 1010},
                          {1011, "BUY", "2026.03.02 12:00:00", 0.1, 1, 1, 0, 511, 1011}},
                      true, 3000);
    ASSERT_EQ(later.added.size(), 2u);
    EXPECT_EQ(later.quiet.size(), 1u);
}

TEST_F(SyncDb, OlderEaThenHist2RepairsAndConflicts) {
    // The older EA reported the partial close under the position number 700.
    sync(6, {{700, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10}}, false);
    EXPECT_EQ(q("SELECT identity_src FROM closed_trades"), "legacy_sync");
    const std::string before = q("SELECT id FROM closed_trades WHERE ext_id = 700");
    run("INSERT INTO journal_entries (trade_id, reason, updated_ms) VALUES (" + before + ", 'why', 1)");
    // With HIST2: the partial close is deal 701 of position 700, the final close is reported under 700.
    auto r = sync(6, {{701, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10, 0, 700, 701, "open"},
                      {700, "BUY", "2026.03.02 12:00:00", 0.2, 1.2, 20, 0, 700, 702, "closed"}},
                  true, 2000);
    EXPECT_EQ(r.repaired, 1);
    EXPECT_EQ(r.to_check, 0);
    ASSERT_EQ(r.added_after_repair.size(), 1u);
    EXPECT_EQ(r.added_after_repair[0].ticket, 700);
    EXPECT_TRUE(r.added.empty());
    EXPECT_EQ(q("SELECT ext_id || ':' || identity_src || ':' || deal_id FROM closed_trades WHERE id = " + before),
              "701:repair:701");
    EXPECT_EQ(q("SELECT COUNT(*) FROM trade_observations WHERE source = 'repair' AND row_ref LIKE 'repair: recorded "
                "under position #700 %'"),
              "1");
    EXPECT_EQ(q("SELECT trade_id FROM journal_entries"), before);  // the journal stays with the trade
    auto again = sync(6, {{701, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10, 0, 700, 701, "open"},
                          {700, "BUY", "2026.03.02 12:00:00", 0.2, 1.2, 20, 0, 700, 702, "closed"}},
                      true, 3000);
    EXPECT_EQ(again.repaired + again.to_check + static_cast<std::int64_t>(again.added.size()), 0);
}

TEST_F(SyncDb, PartialAlreadyRecordedIsOneConflict) {
    sync(6, {{800, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10}}, false);
    // Deal 801 is already recorded as a trade of its own (from a statement, say).
    run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, "
        "profit, open_ms, close_ms, seen_ms, position_id, deal_id, identity_src) VALUES (4503599627379999, 6, "
        "'mt5_close', 801, 'EURUSD', 'BUY', 0.1, 1.09, 1.1, 10, 1772355600000, 1772445600000, 0, 800, 801, 'import')");
    const std::vector<Deal> book = {{801, "BUY", "2026.03.02 10:00:00", 0.1, 1.1, 10, 0, 800, 801, "open"},
                                    {800, "BUY", "2026.03.02 12:00:00", 0.2, 1.2, 20, 0, 800, 802, "closed"}};
    auto r = sync(6, book, true, 2000);
    EXPECT_EQ(r.repaired, 0);
    EXPECT_EQ(r.to_check, 1);
    EXPECT_EQ(q("SELECT kind || ':' || json_array_length(trade_ids) || ':' || json_extract(evidence, '$.deal_id') FROM "
                "trade_identity_conflicts"),
              "mt5_partial_dup:2:801");
    auto later = sync(6, book, true, 3000);
    EXPECT_EQ(later.to_check, 0);
    EXPECT_EQ(q("SELECT COUNT(*) FROM closed_trades"), "2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM trade_identity_conflicts"), "1");
}

TEST_F(SyncDb, Mt4SourcesWithdrawnAndJournalRelink) {
    run("INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, result, "
        "decided_by, account_id) VALUES (0, 'open', 'EURUSD', 'BUY', 'high', 'r', 0, 'executed', 'ticket #11 filled', "
        "'auto', 5)");
    run("INSERT INTO journal_entries (trade_id, reason, updated_ms) VALUES (13, 'saved early', 1)");
    run("INSERT INTO journal_entries (trade_id, reason, updated_ms) VALUES (14, 'legacy own', 1)");
    run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, "
        "profit, open_ms, close_ms, seen_ms) VALUES (14, 1, 'legacy', 14, 'EURUSD', 'BUY', 0.1, 1, 1, 8.5, "
        "1772355600000, 1772445600000, 0)");
    auto r = sync(5, {{11, "buy", "2026.03.02 10:00:00", 0.1, 1, 1, kDesk},
                      {12, "SELL", "2026.03.02 10:00:00", 0.1, 1, 1, kDesk},
                      {13, "BUY", "2026.03.02 10:00:00", 0.1, 1, 1, kAppMagic},
                      {14, "BUY", "2026.03.02 10:00:00", 0.1, 1, 10, 7}},
                  false);
    ASSERT_EQ(r.added.size(), 4u);
    EXPECT_EQ(q("SELECT group_concat(ext_id || ':' || source || ':' || identity_src || ':' || IFNULL(position_id, '-') "
                "|| ':' || IFNULL(pos_state, '-'), ' ') FROM (SELECT * FROM closed_trades WHERE account_id = 5 ORDER "
                "BY ext_id)"),
              "11:auto:legacy_sync:-:- 12:lead:legacy_sync:-:- 13:app:legacy_sync:-:- 14:manual:legacy_sync:-:-");
    EXPECT_EQ(q("SELECT trade_id >= 4503599627370496 FROM journal_entries WHERE reason = 'saved early'"), "1");
    EXPECT_EQ(q("SELECT trade_id FROM journal_entries WHERE reason = 'legacy own'"), "14");
    EXPECT_EQ(q("SELECT fields_match || ':' || detail || ':' || by_sync FROM legacy_evidence WHERE trade_id = 14"),
              "1::1");

    // A withdrawn trade comes back with its stop kept and is not announced again.
    run("UPDATE closed_trades SET status = 'withdrawn', sl = 0.9, profit = 0 WHERE ext_id = 12 AND account_id = 5");
    auto back = sync(5, {{12, "SELL", "2026.03.02 10:00:00", 0.1, 1, 1, kDesk}}, false, 2000);
    EXPECT_TRUE(back.added.empty());
    EXPECT_EQ(q("SELECT status || ':' || sl || ':' || profit FROM closed_trades WHERE ext_id = 12 AND account_id = 5"),
              "active:0.9:1.0");
}

TEST_F(SyncDb, NoCloseTimesStillWritesTheAnnounceKey) {
    std::vector<ReplyRow> rows = {row_of(Deal{1})};
    rows[0].erase("CLOSE_TIME");
    auto r = sync_closed_trades(shared(), account(6), rows, true, kDesk, 99);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->added.empty());
    EXPECT_EQ(q("SELECT v FROM app_kv WHERE k = 'journal.announce_ready.6'"), "99");
}

}  // namespace
}  // namespace corvane::identity
