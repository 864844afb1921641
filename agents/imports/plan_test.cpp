#include "agents/imports/plan.hpp"

#include "agents/imports/test_support.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

constexpr std::int64_t kId = 4503599627370496;  // first id of the new id space

class Plan : public ImportDb {
protected:
    void SetUp() override {
        ImportDb::SetUp();
        account(7, "MT5", "Example-Demo", "5012345");
        const std::string usd = ", 'USD'";
        trade(kId + 0, 7, 100, "mt5_close", ", currency", usd);                      // duplicate
        trade(kId + 1, 7, 101);                                                       // enrich: currency, deal
        trade(kId + 2, 7, 102, "mt5_close", ", currency, deal_id", ", 'USD', 111");   // another deal
        trade(kId + 3, 7, 103, "mt5_close", ", currency", usd);                      // other figures
        trade(kId + 4, 7, 104, "mt5_close", ", currency, status", ", 'USD', 'withdrawn'");
        trade(kId + 5, 7, 105, "mt5_close", ", currency, status", ", 'USD', 'withdrawn'");
        trade(200, 1, 200, "legacy");
        trade(201, 1, 201, "legacy");
        run("UPDATE closed_trades SET profit = 15 WHERE id = 201");
        trade(202, 1, 202, "legacy");
        run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
            "(1, 1, 7, 'old', 'x', 'p')");
        run("INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms) VALUES "
            "(7, 1, 900, 'deposit', 100.005, " + std::to_string(kT0 - 3'600'000) + "), "
            "(7, 1, 901, 'credit', 50, " + std::to_string(kT0 - 3'600'000 + 1000) + ")");
    }
    statement::ParsedStatement statement() {
        auto s = mt5_statement();
        s.trades = {st_trade(100), st_trade(101), st_trade(102), st_trade(103), st_trade(104), st_trade(105),
                    st_trade(200), st_trade(201), st_trade(202, "GBPUSD"), st_trade(500, "EURUSD", "BUY", 3, kT0 + 7'200'000),
                    st_trade(501, "EURUSD", "BUY", 3, kT0 + 3'600'000)};
        s.trades[1].deal_id = 555;
        s.trades[2].deal_id = 222;
        s.trades[3].open_price = 1.15;
        s.trades[3].profit = 12;
        s.trades[3].position_id = 9;
        s.trades[5].profit = 11;
        s.trades[6].profit = 10.004;
        s.trades[9].notes = {"partly closed", "from #40"};
        s.cash_flows = {cash(900, "deposit", 100), cash(901, "credit", 50), cash(902, "withdrawal", -20)};
        s.row_outcomes = {{"row 20", "rejected", "deal #5: no volume"}, {"row 21", "skipped", "a pending order"}};
        return s;
    }
};

TEST_F(Plan, ClassifiesEveryRow) {
    const auto p = must_plan(statement());
    ASSERT_EQ(p.rows.size(), 16u);
    struct Want {
        std::string status;
        std::optional<std::int64_t> trade_id;
        std::string text;
    };
    const Want want[] = {
        {"duplicate", kId, "#100 is already in the journal with the same figures"},
        {"enrich", kId + 1, "#101 is already in the journal; fills in what it doesn't know (currency, deal id)"},
        {"conflict", kId + 2,
         "#102 is in the journal under another deal (#111 there, #222 in the statement): nothing is changed until you "
         "decide in History \u2192 Trade records to check"},
        {"conflict", kId + 3,
         "#103 is in the journal with other figures (open price, profit): the journal's are kept until you decide; what "
         "it would fill in (position id) waits until then"},
        {"reactivate", kId + 4,
         "#104 was withdrawn by an undo and kept for your journal work: importing brings the same trade back, with that "
         "work"},
        {"reactivate", kId + 5,
         "#105 was withdrawn by an undo and kept for your journal work: importing brings the same trade back, with that "
         "work and the statement's profit"},
        {"legacy_match", 200,
         "#200 is in earlier history (from before accounts): not imported again; this confirms it is this account's "
         "(assign it in Settings \u2192 Trading accounts)"},
        {"legacy_conflict", 201,
         "#201 is in earlier history with other money (net 13.50 recorded, 8.50 reported): not imported again; shown in "
         "Settings \u2192 Trading accounts \u2192 Earlier history"},
        {"new", std::nullopt,
         "new trade; earlier history has a different trade with the same number (symbol EURUSD vs GBPUSD)"},
        {"new", std::nullopt, "new trade (partly closed; from #40)"},
        {"new", std::nullopt,
         "new trade; another recorded trade has the same symbol, side and times under another ticket: check it isn't "
         "the same trade (tickets decide, so it is imported as its own)"},
        {"cash_duplicate", std::nullopt, "deposit #900 is already recorded"},
        {"cash_conflict", std::nullopt,
         "credit #901 is recorded with other figures: the recorded ones are kept until you decide"},
        {"cash_new", std::nullopt, "withdrawal: kept apart from trading results"},
        {"rejected", std::nullopt, "deal #5: no volume"},
        {"skipped", std::nullopt, "a pending order"},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(p.rows[i].n, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(p.rows[i].status, want[i].status) << i;
        EXPECT_EQ(p.rows[i].trade_id, want[i].trade_id) << i;
        EXPECT_EQ(p.rows[i].text, want[i].text) << i;
    }
    EXPECT_TRUE(p.rows[2].different_deal);
    EXPECT_EQ(p.rows[10].possible_match, kId + 3);  // the highest active id with those times
    ASSERT_EQ(p.rows[12].diffs.size(), 1u);
    EXPECT_EQ(p.rows[12].diffs[0].label, "Time");
    const auto& c = p.counts;
    EXPECT_EQ((std::vector<std::int64_t>{c.trades, c.cash_flows, c.new_trades, c.duplicates, c.enrich, c.conflicts,
                                         c.legacy_match, c.legacy_conflict, c.reactivate, c.possible_matches, c.cash_new,
                                         c.cash_duplicates, c.cash_conflicts, c.skipped, c.rejected}),
              (std::vector<std::int64_t>{11, 3, 3, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1}));
    EXPECT_FALSE(p.nothing_new);
    EXPECT_TRUE(p.blockers.empty());
    EXPECT_EQ(p.currency_note, "Money is in USD, as the statement says.");
    EXPECT_EQ(p.missing.size(), 3u);
    EXPECT_EQ(p.token.size(), 32u);

    // JSON: key order, fills as names, the first 50 rows.
    const auto json = import_plan_json(p);
    EXPECT_TRUE(json.starts_with(R"({"token":")")) << json.substr(0, 40);
    EXPECT_NE(json.find(R"("fills":["currency","deal_id"])"), std::string::npos);
    EXPECT_NE(json.find(R"("rows_total":16,"reconciliation":{"account_id":7,)"), std::string::npos);
    EXPECT_NE(json.find(R"("header":{"platform":"MT5","login":"5012345","server":"Example-Demo","currency":"USD",)"),
              std::string::npos);
    EXPECT_EQ(import_plan_json(p, 1).find(R"("n":2,)"), std::string::npos);
}

TEST_F(Plan, TokenFollowsEverythingThePlanDependsOn) {
    const auto s = statement();
    const auto base = must_plan(s).token;
    EXPECT_EQ(must_plan(s).token, base);
    EXPECT_NE(must_plan(s, mapping_existing(7)).token, base);
    auto src = source();
    src.settings.decimal = "comma";
    EXPECT_NE(must_plan(s, ImportMapping{}, src).token, base);
    EXPECT_NE(must_plan(s, ImportMapping{}, source("f2")).token, base);
    run("UPDATE closed_trades SET comment = 'edited' WHERE id = " + std::to_string(kId));
    const auto edited = must_plan(s).token;
    EXPECT_NE(edited, base);
    run("UPDATE closed_trades SET profit = 10.5 WHERE id = 202");  // earlier history
    EXPECT_NE(must_plan(s).token, edited);
}

TEST_F(Plan, Blockers) {
    // Another currency than the account's.
    auto eur = statement();
    eur.header.currency = "eur";
    auto p = must_plan(eur);
    EXPECT_EQ(p.blockers, (std::vector<std::string>{
                              "The statement is in EUR and the account is in USD: is it the right account?"}));
    EXPECT_EQ(p.currency_note, "");
    // The same statement for a new account: its currency is the statement's.
    auto fresh = eur;
    fresh.header.login = "5999999";
    p = must_plan(fresh);
    EXPECT_TRUE(p.blockers.empty());
    EXPECT_EQ(p.currency_note, "Money is in EUR, as the statement says.");
    EXPECT_EQ(p.reconciliation.status, "no_account");
    EXPECT_EQ(p.counts.new_trades, 9);  // all but the two earlier-history matches
    // Nothing to import.
    auto empty = mt5_statement();
    empty.row_outcomes = {{"row 1", "rejected", "x"}};
    p = must_plan(empty);
    EXPECT_EQ(p.blockers, (std::vector<std::string>{"The file has no trades or cash flows that can be imported."}));
    EXPECT_TRUE(p.nothing_new);
    // A refused choice still classifies the rows, as for a new account.
    auto refused = statement();
    p = must_plan(refused, mapping_existing(42));
    ASSERT_FALSE(p.blockers.empty());
    EXPECT_EQ(p.blockers.front(), "that account no longer exists");
    EXPECT_FALSE(p.target.has_value());
    EXPECT_EQ(p.rows.size(), 16u);
    EXPECT_EQ(p.rows[0].status, "new");
    // A fee on any trade adds the fourth missing sentence.
    auto fee = statement();
    fee.trades[0].fee = 0.01;
    EXPECT_EQ(must_plan(fee).missing.size(), 4u);
}

TEST_F(Plan, CurrencyNotesAndSessions) {
    auto s = statement();
    s.header.currency = "";
    auto p = must_plan(s);
    EXPECT_EQ(p.currency_note, "The file doesn't say its currency: the account's (USD) is used.");
    EXPECT_EQ(p.currency, "USD");
    EXPECT_EQ(p.sessions_note,
              "Sessions (Asia, London, New York) stay unknown for these trades until the account connects: a statement "
              "doesn't say the broker clock's offset from UTC.");
    run("UPDATE trading_accounts SET offset_s = 7200 WHERE id = 7");
    EXPECT_EQ(must_plan(s).sessions_note,
              "Sessions (Asia, London, New York) use the broker clock's offset measured while this account was "
              "connected.");
    s.header.login = "5999999";
    p = must_plan(s);
    EXPECT_EQ(p.currency_note,
              "The file doesn't say its currency and the account's isn't known: money is recorded without a currency, "
              "and \"All accounts\" won't add it to other accounts' money.");
}

TEST_F(Plan, Mt4SidesMeetTheJournalsSides) {
    account(8, "MT4", "Four-Live", "4012345");
    trade(kId + 20, 8, 700, "mt4_ticket", ", currency", ", 'USD'");
    auto s = mt4_statement("4012345", "usd");
    s.trades = {st_trade(700, "EURUSD", "buy")};
    auto p = must_plan(s, mapping_existing(8));
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].status, "duplicate");
    EXPECT_EQ(p.rows[0].side, "buy");  // shown as the statement writes it
    EXPECT_EQ(p.currency, "USD");
}

class Reconcile : public ImportDb {
protected:
    Reconciliation reconcile(const statement::ParsedStatement& s, bool exists = true, std::int64_t account_id = 7) {
        auto g = shared().lock();
        auto r = reconcile_statement(g.db(), exists, account_id, statement_ext_kind(s), prepare_statement(s));
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : Reconciliation{};
    }
};

TEST_F(Reconcile, StatusCapsAndWindow) {
    account(7, "MT5", "Example-Demo", "5012345");
    trade(kId, 7, 100);
    trade(kId + 1, 7, 101, "mt5_close", ", commission", ", -0.52");
    trade(kId + 2, 7, 102, "mt5_close", ", status", ", 'withdrawn'");
    auto s = mt5_statement();
    s.trades = {st_trade(100), st_trade(101), st_trade(102)};
    s.trades[1].commission = -0.5 + 0.02;
    // The journal trade at the period's end is inside the window.
    s.period_to_ms = kT0 + 3'600'000;
    auto r = reconcile(s);
    EXPECT_EQ(r.matched, 2);
    ASSERT_EQ(r.differ.size(), 1u);
    EXPECT_EQ(r.differ[0].ext_id, 101);
    EXPECT_EQ(r.statement_only_count, 1);  // the withdrawn one
    EXPECT_EQ(r.journal.trades, 2);
    EXPECT_EQ(r.journal_only_count, 0);
    EXPECT_EQ(r.status, "differences");
    EXPECT_EQ(r.tolerance,
              "Money matches within 0.01 in the account's currency; prices within a fraction of a point; times exactly.");

    // One past the end: nothing of the journal is in the window; without a period neither.
    s.period_to_ms = kT0 + 3'600'000 - 1;
    EXPECT_EQ(reconcile(s).journal.trades, 0);
    s.period_to_ms.reset();
    r = reconcile(s);
    EXPECT_EQ(r.journal.trades, 0);
    EXPECT_EQ(r.journal.net, 0);

    // 250 statement-only trades: 200 listed, all counted.
    auto many = mt5_statement();
    for (int i = 0; i < 250; ++i) many.trades.push_back(st_trade(10'000 + i));
    r = reconcile(many, false, -1);
    EXPECT_EQ(r.statement_only_count, 250);
    EXPECT_EQ(r.statement_only.size(), 200u);
    EXPECT_EQ(r.status, "no_account");
    EXPECT_EQ(r.statement.trades, 250);
    EXPECT_EQ(r.statement.net, 2125);
}

TEST_F(Reconcile, AgreementChecksAndUnsupported) {
    account(7, "MT5", "Example-Demo", "5012345");
    trade(kId, 7, 100);
    auto s = mt5_statement();
    s.trades = {st_trade(100)};
    s.times_to_minute = true;
    s.checks = {{"Profit", "info", "", 1, 2, 0.01, false}};
    s.missing_sections = {"Positions"};
    s.notes = {"1 rows of orders"};
    s.row_outcomes = {{"r1", "rejected", "a"}, {"r2", "rejected", "b"}, {"r3", "skipped", "ticket #4 is listed twice; counted once"}};
    auto r = reconcile(s);
    EXPECT_EQ(r.status, "agrees");
    EXPECT_EQ(r.duplicates_in_file, 1);
    EXPECT_EQ(r.unsupported, (std::vector<std::string>{
                                 "2 rows couldn't be read or represented (see the rows marked rejected)",
                                 "no Positions section", "1 rows of orders"}));
    EXPECT_TRUE(r.tolerance.ends_with("times exactly (to the minute: the file has no seconds)."));
    s.checks[0].level = "strict";
    s.row_outcomes.resize(1);
    r = reconcile(s);
    EXPECT_EQ(r.status, "differences");
    EXPECT_EQ(r.unsupported.front(), "1 row couldn't be read or represented (see the rows marked rejected)");

    const auto json = write_reconciliation_json(r).value();
    EXPECT_NE(json.find(R"("checks":[{"label":"Profit","declared":1.0,"parsed":2.0,"tolerance":0.01,"ok":false,)"
                        R"("level":"strict","note":""}],"unsupported":[)"),
              std::string::npos)
        << json;
    EXPECT_TRUE(json.starts_with(R"({"account_id":7,"coverage_from_ms":)")) << json;
}

TEST_F(Reconcile, EmptyJournalWritesZeroTotals) {
    account(7, "MT5", "Example-Demo", "5012345");
    auto s = mt5_statement();
    s.trades = {st_trade(100)};
    const auto json = write_reconciliation_json(reconcile(s)).value();
    EXPECT_NE(json.find(R"("journal":{"trades":0,"profit":0.0,"commission":0.0,"swap":0.0,"fees":0.0,"net":0.0})"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace corvane::imports
