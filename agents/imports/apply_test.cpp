#include "agents/imports/apply.hpp"

#include "agents/imports/test_support.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

constexpr std::int64_t kId = 4503599627370496;
constexpr std::int64_t kNow = 1'800'000'000'000;

class Apply : public ImportDb {
protected:
    Result<ImportResult> import(const statement::ParsedStatement& s, const ImportMapping& m = {},
                                std::int64_t now = kNow, const ImportProgress& progress = {}) {
        auto token = plan(s, m);
        if (!token) return std::unexpected(token.error());
        auto g = shared().lock();
        return apply_import(g.db(), s, m, source(), token->token, now, progress);
    }
    ImportResult must_import(const statement::ParsedStatement& s, const ImportMapping& m = {}, std::int64_t now = kNow) {
        auto r = import(s, m, now);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : ImportResult{};
    }
    // Every row of every table, for comparing the whole database before and after.
    std::string dump() {
        auto g = shared().lock();
        std::vector<std::string> tables;
        {
            auto st = g->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
            while (*st->step()) tables.push_back(st->text(0));
        }
        std::string out;
        for (const auto& t : tables) {
            auto st = g->prepare("SELECT * FROM \"" + t + "\"");
            out += t + "\n";
            while (*st->step()) {
                for (int c = 0; c < st->column_count(); ++c) out += st->text_or_null(c).value_or("NULL") + "|";
                out += "\n";
            }
        }
        return out;
    }
    std::vector<std::string> rows(const std::string& sql) {
        auto g = shared().lock();
        auto st = g->prepare(sql);
        EXPECT_TRUE(st.has_value()) << sql;
        std::vector<std::string> out;
        while (*st->step()) {
            std::string line;
            for (int c = 0; c < st->column_count(); ++c) line += (c ? "|" : "") + st->text_or_null(c).value_or("NULL");
            out.push_back(line);
        }
        return out;
    }
    static statement::ParsedStatement new_account_statement() {
        auto s = mt5_statement("5999999", "New-Srv");
        s.trades = {st_trade(100), st_trade(101), st_trade(102, "GBPUSD", "SELL", -4, kT0 + 7'200'000)};
        s.trades[1].position_id = 70;
        s.trades[1].deal_id = 71;
        s.trades[1].comment = "tp";
        s.cash_flows = {cash(900, "deposit", 1000)};
        return s;
    }
};

TEST_F(Apply, NewAccountThenTheSameFileAgain) {
    const auto s = new_account_statement();
    const auto r = must_import(s);
    EXPECT_TRUE(r.account_created);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.cash_added, 1);
    EXPECT_EQ(r.reconciliation, "agrees");
    EXPECT_EQ(r.summary, "Imported into MT5 5999999 \u00b7 New-Srv: 3 trades added, 1 cash flow recorded.");
    EXPECT_EQ(rows("SELECT platform, server, login, currency, origin, name, last_seen_ms, currency_note FROM "
                   "trading_accounts WHERE id = " + std::to_string(r.account_id)),
              (std::vector<std::string>{"MT5|New-Srv|5999999|USD|import||NULL|from an imported statement"}));
    EXPECT_EQ(rows("SELECT trades_added, trades_matched, cash_added, reconciliation, summary IS NOT NULL, created_ms, "
                   "parser, settings FROM import_batches"),
              (std::vector<std::string>{
                  "3|0|1|agrees|1|1800000000000|mt5_html@1|"
                  R"({"settings":{"decimal":"","separator":"","margin_mode":""},"decimal":"point","separator":"",)"
                  R"("margin_mode":"hedging","encoding":"UTF-8"})"}));
    // New ids, sl and tp unknown in the journal while the observation keeps the statement's.
    EXPECT_EQ(rows("SELECT id >= 4503599627370496, sl, tp, source, identity_src, currency, position_id, deal_id, "
                   "comment, pos_state FROM closed_trades WHERE ext_id = 101"),
              (std::vector<std::string>{"1|0.0|0.0|import|import|USD|70|71|tp|closed"}));
    EXPECT_EQ(rows("SELECT o.sl, o.tp, o.source, o.batch_id, o.observed_ms FROM trade_observations o JOIN closed_trades "
                   "t ON t.id = o.trade_id WHERE t.ext_id = 101"),
              (std::vector<std::string>{"1.05|1.25|import|1|1800000000000"}));
    EXPECT_EQ(rows("SELECT ext_id, kind, amount, batch_id FROM account_cash_flows"),
              (std::vector<std::string>{"900|deposit|1000.0|1"}));
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_cash_seen"), 1);
    EXPECT_EQ(text("SELECT info FROM trading_accounts WHERE id = " + std::to_string(r.account_id)),
              R"({"account":"5999999","broker":"Example Markets Ltd","server":"New-Srv","currency":"USD",)"
              R"("balance":1000.0,"seen_ms":1704189600000})");
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_changes"), 0);  // nothing is recorded for a created account

    const auto again = must_import(s, ImportMapping{}, kNow + 1);
    EXPECT_FALSE(again.account_created);
    EXPECT_TRUE(again.nothing_new);
    EXPECT_EQ(again.matched, 3);
    EXPECT_EQ(again.summary,
              "Nothing new: all 3 trades and 1 cash flow in this statement were already in the journal for MT5 "
              "5999999 \u00b7 New-Srv.");
    EXPECT_EQ(rows("SELECT trades_added, trades_matched, cash_matched FROM import_batches WHERE id = 2"),
              (std::vector<std::string>{"0|3|1"}));
    EXPECT_EQ(num("SELECT COUNT(*) FROM account_cash_flows"), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_cash_seen"), 2);
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_observations WHERE batch_id = 2"), 3);
}

TEST_F(Apply, RefusalsWriteNothing) {
    account(7, "MT5", "Example-Demo", "5012345");
    trade(kId, 7, 100);
    auto s = mt5_statement();
    s.trades = {st_trade(100), st_trade(101)};
    // A trade edited between the preview and the import.
    auto p = plan(s);
    ASSERT_TRUE(p.has_value());
    run("UPDATE closed_trades SET profit = 11 WHERE id = " + std::to_string(kId));
    const auto before = dump();
    {
        auto g = shared().lock();
        auto r = apply_import(g.db(), s, ImportMapping{}, source(), p->token, kNow);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, kPreviewChanged);
        EXPECT_EQ(r.error().code, kImportRefused);
    }
    EXPECT_EQ(dump(), before);
    // Each blocker refuses with its sentence.
    auto eur = s;
    eur.header.currency = "EUR";
    auto r = import(eur);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "The statement is in EUR and the account is in USD: is it the right account?");
    auto empty = mt5_statement();
    r = import(empty);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "The file has no trades or cash flows that can be imported.");
    r = import(s, mapping_existing(42));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "that account no longer exists");
    EXPECT_EQ(dump(), before);
}

TEST_F(Apply, EveryRowStatusKeepsWhatAnUndoNeeds) {
    account(7, "MT5", "Example-Demo", "5012345", "");
    run("UPDATE trading_accounts SET currency_note = 'unknown' WHERE id = 7");
    trade(kId, 7, 100, "mt5_close", ", currency", ", 'USD'");                     // duplicate
    trade(kId + 1, 7, 101, "mt5_close", ", comment", ", ''");                      // enrich
    trade(kId + 2, 7, 102, "mt5_close", ", currency, deal_id", ", 'USD', 111");   // another deal
    trade(kId + 3, 7, 103, "mt5_close", ", currency", ", 'USD'");                 // conflict
    trade(kId + 4, 7, 104, "mt5_close", ", currency, status, withdrawn_batch", ", 'USD', 'withdrawn', 99");
    trade(200, 1, 200, "legacy");
    trade(201, 1, 201, "legacy");
        run("UPDATE closed_trades SET profit = 15 WHERE id = 201");
    run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
        "(1, 1, 7, 'old', 'x', 'p')");
    run("INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms) VALUES "
        "(7, 1, 900, 'deposit', 100, " + std::to_string(kT0 - 3'600'000) + "), (7, 1, 901, 'credit', 50, " +
        std::to_string(kT0 - 3'600'000) + ")");
    auto s = mt5_statement("5012345", "Example-Renamed");
    s.trades = {st_trade(100), st_trade(101), st_trade(102), st_trade(103), st_trade(104), st_trade(200),
                st_trade(201), st_trade(300, "XAUUSD", "SELL", 1, kT0 + 9'000'000)};
    s.trades[1].deal_id = 555;
    s.trades[1].comment = "from statement";
    s.trades[2].deal_id = 222;
    s.trades[3].profit = 12;
    s.trades[4].profit = 11;
    s.cash_flows = {cash(900, "deposit", 100), cash(901, "credit", 60), cash(902, "withdrawal", -5)};
    s.row_outcomes = {{"r", "rejected", "x"}};
    const auto r = must_import(s, mapping_existing(7));
    EXPECT_TRUE(r.alias_recorded);
    EXPECT_EQ((std::vector<std::int64_t>{r.added, r.matched, r.enriched, r.conflicts, r.reactivated, r.legacy_confirmed,
                                         r.cash_added, r.cash_matched, r.cash_conflicts, r.rejected}),
              (std::vector<std::int64_t>{1, 4, 1, 2, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(r.summary,
              "Imported into MT5 5012345 \u00b7 Example-Demo: 1 trade added, 4 already there, 1 brought back with your "
              "journal work (an undo had withdrawn it), 1 filled in, 3 conflicts to decide, 2 earlier-history trades "
              "confirmed, 1 cash flow recorded, 1 row not read.");
    const std::string batch = "(SELECT MAX(id) FROM import_batches)";
    // 1. Every touched trade has this batch's import observation.
    EXPECT_EQ(num("SELECT COUNT(DISTINCT trade_id) FROM trade_observations WHERE source = 'import' AND batch_id = " +
                  batch),
              8);
    // 2. Changes to existing records with their values before.
    EXPECT_EQ(rows("SELECT trade_id, field, before, after, kind FROM import_changes WHERE trade_id IS NOT NULL ORDER BY "
                   "id"),
              (std::vector<std::string>{
                  std::to_string(kId + 1) + "|currency|null|\"USD\"|enrich",
                  std::to_string(kId + 1) + "|deal_id|null|555|enrich",
                  std::to_string(kId + 1) + "|comment|\"\"|\"from statement\"|enrich",
                  std::to_string(kId + 4) + "|profit|10.0|11.0|reactivate",
              }));
    EXPECT_EQ(rows("SELECT field, before, after FROM import_changes WHERE kind = 'account' ORDER BY id"),
              (std::vector<std::string>{R"(currency|["","unknown"]|["USD","from an imported statement"])",
                                        "info|null|" + json_quote(text("SELECT info FROM trading_accounts WHERE id = 7"))}));
    // 3. The reactivated trade is active again with the statement's value.
    EXPECT_EQ(rows("SELECT status, withdrawn_batch, profit FROM closed_trades WHERE id = " + std::to_string(kId + 4)),
              (std::vector<std::string>{"active|NULL|11.0"}));
    // 4. Seen rows for each balance operation the batch saw.
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_cash_seen WHERE batch_id = " + batch), 3);
    // 5. The alias belongs to the account and carries the batch's time.
    EXPECT_EQ(rows("SELECT account_id, server, created_ms FROM trading_account_aliases"),
              (std::vector<std::string>{"7|Example-Renamed|1800000000000"}));
    // 6. Evidence on earlier history, not by a sync.
    EXPECT_EQ(rows("SELECT trade_id, account_id, fields_match, by_sync FROM legacy_evidence ORDER BY trade_id"),
              (std::vector<std::string>{"200|7|1|0", "201|7|0|0"}));
    // 7. Conflicts leave the journal as it was.
    EXPECT_EQ(rows("SELECT trade_id, cash_flow_id IS NOT NULL, field, existing, incoming FROM import_conflicts ORDER BY "
                   "id"),
              (std::vector<std::string>{std::to_string(kId + 3) + "|0|profit|10.0|12.0", "NULL|1|amount|50.0|60.0"}));
    EXPECT_EQ(num("SELECT profit FROM closed_trades WHERE id = " + std::to_string(kId + 3)), 10);
    // The other deal number goes to the identity screens.
    EXPECT_EQ(rows("SELECT account_id, kind, trade_ids FROM trade_identity_conflicts"),
              (std::vector<std::string>{"7|key_mismatch|[" + std::to_string(kId + 2) + "]"}));
    EXPECT_EQ(text("SELECT reconciliation FROM import_batches WHERE id = " + batch), "differences");
}

TEST_F(Apply, ProgressEvery500RowsAndJournalRelink) {
    account(7, "MT5", "Example-Demo", "5012345");
    run(R"(INSERT INTO app_kv (k, v) VALUES ('active_account', '{"id":7,"login":"5012345","at_ms":1}'))");
    run("INSERT INTO journal_entries (trade_id, reason, updated_ms) VALUES (10000, 'kept', 1), (10001, 'stays', 1)");
    trade(10001, 1, 10001, "legacy");  // a closed trade holds that number as its id: not moved
    auto s = mt5_statement();
    for (int i = 0; i < 1000; ++i) s.trades.push_back(st_trade(10'000 + i, "EURUSD", "BUY", 1, kT0 + 10'000'000 + i));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    auto r = import(s, ImportMapping{}, kNow, [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); });
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1000}, {500, 1000}, {1000, 1000}}));
    EXPECT_EQ(r->added, 1000);  // earlier history's 10001 is another trade (other times)
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries WHERE trade_id = (SELECT id FROM closed_trades WHERE "
                  "account_id = 7 AND ext_id = 10000)"),
              1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries WHERE trade_id = 10001"), 1);
}

}  // namespace
}  // namespace corvane::imports
