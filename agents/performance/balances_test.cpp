#include "agents/performance/balances.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::performance {
namespace {

using accounts::AccountScope;

class BalancesDb : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        // A: MT5 USD with offset 7200 and a snapshot; B: MT4 EUR without anything; C: import-only USD
        // with statements and cash flows.
        run("INSERT INTO trading_accounts (id, platform, server, login, name, currency, origin, created_ms, offset_s) "
            "VALUES (5, 'MT5', 'Demo', '50', 'A', 'USD', 'bridge', 10, 7200), "
            "(6, 'MT4', 'Live', '60', 'B', 'EUR', 'bridge', 20, NULL), "
            "(7, 'MT5', 'Imp', '70', 'C', 'USD', 'import', 30, NULL)");
        run(R"(UPDATE trading_accounts SET info = '{"account":"50","broker":"b","server":"Demo","currency":"USD","balance":2500.5,"seen_ms":9000}' WHERE id = 5)");
        run(R"(UPDATE trading_accounts SET offset_s = -3600 WHERE id = 1)");
    }
    void batch(std::int64_t id, std::int64_t account, std::optional<std::int64_t> to, std::optional<double> closing,
               std::optional<std::int64_t> undone = std::nullopt) {
        auto opt = [](auto v) { return v ? fmt::format("{}", *v) : std::string("NULL"); };
        run(fmt::format("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser, "
                        "coverage_to_ms, closing_balance, undone_ms) VALUES ({}, 1, {}, 'f', 'x', 'p', {}, {}, {})",
                        id, account, opt(to), opt(closing), opt(undone)));
    }
    void flow(std::int64_t account, std::optional<std::int64_t> batch_id, std::int64_t ext, std::string_view kind,
              double amount, std::int64_t time_ms) {
        run(fmt::format("INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms) "
                        "VALUES ({}, {}, {}, '{}', {}, {})",
                        account, batch_id ? fmt::format("{}", *batch_id) : "NULL", ext, kind, amount, time_ms));
    }
    void trade(std::int64_t account, std::int64_t ext, double net, std::int64_t close_ms,
               std::string_view status = "active") {
        run(fmt::format("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES ({}, 'mt5_close', {}, 'X', "
                        "'BUY', 1, 1, 1, {}, 0, {}, 0, '{}')",
                        account, ext, net, close_ms, status));
    }
};

TEST_F(BalancesDb, StatementRolledForwardWithEveryExclusion) {
    // The newest statement of C ends at 1000 with 1000; an undone newer one and a same-end older one
    // are never used.
    batch(1, 7, 1000, 900.0);
    batch(2, 7, 1000, 1000.0);
    batch(3, 7, 5000, 7777.0, 1);
    batch(4, 7, 6000, std::nullopt);
    trade(7, 1, 50, 1500);
    trade(7, 2, -20, 2000);
    trade(7, 3, 999, 2500, "withdrawn");
    trade(7, 4, 400, 1000);  // at the coverage end: already in the closing balance
    flow(7, 2, 1, "deposit", 200, 1200);
    flow(7, 2, 2, "deposit", 100, 1000);  // exactly at the coverage end
    flow(7, 2, 3, "credit", 500, 1300);
    flow(7, 3, 4, "deposit", 300, 1400);  // of the undone import
    flow(7, std::nullopt, 5, "withdrawal", -50, 500);  // no import: counts, before the end

    auto sb = scope_balances(shared(), AccountScope::only({7}), 123);
    ASSERT_TRUE(sb.accounts.has_value());
    const auto& c = sb.accounts->at(7);
    ASSERT_TRUE(c.balance.has_value());
    EXPECT_DOUBLE_EQ(*c.balance, 1230.0);
    EXPECT_TRUE(c.from_statement);
    EXPECT_EQ(c.cash_flows, (std::vector<CashFlow>{{500, -50}, {1000, 100}, {1200, 200}}));
    EXPECT_EQ(sb.balance, 1230.0);
    EXPECT_EQ(sb.offset_s, std::nullopt);
    EXPECT_EQ(sb.currency, "USD");
    EXPECT_EQ(sb.now_ms, 123);
    EXPECT_FALSE(sb.note.has_value());
}

TEST_F(BalancesDb, SnapshotAgainstStatement) {
    // A's snapshot (seen 9000) is later than its statement: the snapshot wins.
    batch(1, 5, 8000, 10.0);
    auto a = scope_balances(shared(), AccountScope::only({5}), 0);
    EXPECT_EQ(a.balance, 2500.5);
    EXPECT_FALSE(a.accounts->at(5).from_statement);
    EXPECT_EQ(a.offset_s, 7200);
    // A statement ending at the snapshot's time: rolled forward.
    batch(2, 5, 9000, 10.0);
    auto b = scope_balances(shared(), AccountScope::only({5}), 0);
    EXPECT_EQ(b.balance, 10.0);
    EXPECT_TRUE(b.accounts->at(5).from_statement);
    // A later snapshot without a balance: no balance.
    run(R"(UPDATE trading_accounts SET info = '{"account":"50","broker":"b","server":"Demo","currency":"USD","seen_ms":9999}' WHERE id = 5)");
    auto c = scope_balances(shared(), AccountScope::only({5}), 0);
    EXPECT_FALSE(c.balance.has_value());
    EXPECT_FALSE(c.accounts->at(5).from_statement);
}

TEST_F(BalancesDb, ScopesAndCurrencies) {
    trade(1, 1, 5, 10);  // earlier history has trades, so it is in the all-accounts scope
    auto all = scope_balances(shared(), AccountScope::all_accounts(), 0);
    ASSERT_EQ(all.accounts->size(), 4u);
    EXPECT_EQ(all.currency, "");
    EXPECT_FALSE(all.balance.has_value());
    EXPECT_FALSE(all.offset_s.has_value());
    const auto& legacy = all.accounts->at(1);
    EXPECT_TRUE(legacy.legacy);
    EXPECT_FALSE(legacy.balance.has_value());
    EXPECT_TRUE(legacy.cash_flows.empty());
    EXPECT_EQ(legacy.offset_s, -3600);
    EXPECT_EQ(legacy.label, "Earlier history (no account)");

    EXPECT_EQ(scope_balances(shared(), AccountScope::only({5, 7}), 0).currency, "USD");
    EXPECT_EQ(scope_balances(shared(), AccountScope::only({5, 6}), 0).currency, "");
    EXPECT_EQ(scope_balances(shared(), AccountScope::only({5, 1}), 0).currency, "");
    auto two = scope_balances(shared(), AccountScope::only({5, 7}), 0);
    EXPECT_FALSE(two.balance.has_value());
    auto missing = scope_balances(shared(), AccountScope::only({404}), 0);
    EXPECT_TRUE(missing.accounts->empty());
    EXPECT_FALSE(missing.balance.has_value());
}

}  // namespace
}  // namespace corvane::performance
