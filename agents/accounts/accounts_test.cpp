#include "agents/accounts/accounts.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::accounts {
namespace {

using records::testing::HistoryDbTest;

TEST(AccountLabel, Cases) {
    auto acct = [](std::string name, std::string platform, std::string login, std::string server) {
        TradingAccount a;
        a.name = std::move(name);
        a.platform = std::move(platform);
        a.login = std::move(login);
        a.server = std::move(server);
        return a;
    };
    EXPECT_EQ(account_label(acct("  My prop  ", "MT5", "1", "S")), "My prop");
    EXPECT_EQ(account_label(acct("", "MT5", "1234", "Demo")), "MT5 1234 \u00b7 Demo");
    EXPECT_EQ(account_label(acct(" \t ", "MT4", "123", "")), "MT4 123");
    EXPECT_EQ(account_label(acct("\u00a0", " MT4 ", " 9 ", "X")), "MT4 9 \u00b7 X");
}

TEST(JoinLabels, Cases) {
    EXPECT_EQ(join_labels({}), "");
    EXPECT_EQ(join_labels({"A"}), "A");
    EXPECT_EQ(join_labels({"A", "B"}), "A and B");
    EXPECT_EQ(join_labels({"A", "B", "C"}), "A, B and C");
}

TEST(AccountInfoText, RoundTripAndRefusals) {
    AccountInfo info{"123", "Broker <&>", "Srv", "USD", 1000.5, 1700000000000};
    const auto text = account_info_json(info);
    EXPECT_EQ(text,
              R"({"account":"123","broker":"Broker <&>","server":"Srv","currency":"USD","balance":1000.5,)"
              R"("seen_ms":1700000000000})");
    EXPECT_EQ(read_account_info(text), info);
    info.balance.reset();
    EXPECT_EQ(account_info_json(info).find(R"("balance":null)") != std::string::npos, true);
    EXPECT_EQ(read_account_info(account_info_json(info)), info);

    // Without balance, or with balance null: read without one; extra keys are ignored.
    auto no_balance = read_account_info(R"({"account":"1","broker":"b","server":"s","currency":"","seen_ms":5,"x":1})");
    ASSERT_TRUE(no_balance.has_value());
    EXPECT_FALSE(no_balance->balance.has_value());
    // Whole balance numbers read as numbers.
    auto whole = read_account_info(R"({"account":"1","broker":"b","server":"s","currency":"","seen_ms":5,"balance":7})");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->balance, 7.0);
    for (const char* bad : {
             R"({"account":"1","broker":"b","server":"s","currency":""})",                              // no seen_ms
             R"({"account":"1","broker":"b","server":"s","currency":"","seen_ms":5,"seen_ms":6})",      // repeated
             R"({"account":1,"broker":"b","server":"s","currency":"","seen_ms":5})",                    // wrong type
             R"({"account":"1","broker":"b","server":"s","currency":"","seen_ms":5.5})",                // not integer
             R"({"account":"1","broker":"b","server":"s","currency":"","seen_ms":5,"balance":"9"})",    // wrong type
             R"([1])", "not json"}) {
        EXPECT_FALSE(read_account_info(bad).has_value()) << bad;
    }
}

class AccountsDb : public HistoryDbTest {
protected:
    void account(std::int64_t id, std::string_view platform, std::string_view login, std::string_view server,
                 std::string_view name, std::string_view currency, std::int64_t created_ms) {
        run(fmt::format("INSERT INTO trading_accounts (id, platform, server, login, name, currency, origin, created_ms) "
                        "VALUES ({}, '{}', '{}', '{}', '{}', '{}', 'bridge', {})",
                        id, platform, server, login, name, currency, created_ms));
    }
    void legacy_trades(int n, std::string_view status = "active") {
        for (int i = 0; i < n; ++i)
            run(fmt::format("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                            "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES (1, 'legacy', {}, 'X', "
                            "'BUY', 1, 1, 1, 1, 0, 0, 0, '{}')",
                            next_ticket_++, status));
    }
    int next_ticket_ = 1;
};

TEST_F(AccountsDb, ListOrderGetAndReaders) {
    account(9, "MT4", "90", "Live", "B", "EUR", 20);
    account(5, "MT5", "50", "Demo", "A", "", 10);
    account(6, "MT5", "60", "Demo2", "", " usd ", 20);
    run("UPDATE trading_accounts SET archived_ms = 99, offset_s = 7200 WHERE id = 6");
    auto list = list_trading_accounts(shared());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, 5);
    EXPECT_EQ(list[2].id, 6);  // same created_ms as 9: lower id first; archived accounts are listed
    EXPECT_EQ(list[3].id, 9);
    EXPECT_EQ(list[2].archived_ms, 99);

    auto g = shared().lock();
    auto got = get_trading_account_conn(g.db(), 9);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->login, "90");
    auto missing = get_trading_account_conn(g.db(), 404);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(account_offset_s(g.db(), 6), 7200);
    EXPECT_EQ(account_offset_s(g.db(), 5), std::nullopt);
    EXPECT_EQ(account_offset_s(g.db(), 404), std::nullopt);
}

TEST_F(AccountsDb, CurrencyFromColumnOrSnapshot) {
    account(5, "MT5", "50", "Demo", "A", "", 10);
    account(6, "MT5", "60", "Demo", "B", "  ", 10);
    account(7, "MT5", "70", "Demo", "C", " EUR ", 10);
    AccountInfo info{"50", "b", "s", " JPY ", 10.0, 5};
    run(fmt::format("UPDATE trading_accounts SET info = '{}' WHERE id = 5", account_info_json(info)));
    run("UPDATE trading_accounts SET info = 'garbage' WHERE id = 7");
    EXPECT_EQ(account_currency(shared(), *get_trading_account(shared(), 5)), "JPY");
    EXPECT_EQ(account_currency(shared(), *get_trading_account(shared(), 6)), "");
    EXPECT_EQ(account_currency(shared(), *get_trading_account(shared(), 7)), "EUR");
    EXPECT_EQ(account_info(shared(), 5), info);
    EXPECT_FALSE(account_info(shared(), 7).has_value());
    EXPECT_FALSE(account_info(shared(), 6).has_value());
}

TEST_F(AccountsDb, ScopeOnlyLegacyWithoutTrades) {
    auto s = report_scope(shared(), AccountScope::all_accounts());
    EXPECT_TRUE(s.all);
    EXPECT_TRUE(s.accounts.empty());
    EXPECT_EQ(s.label, "All accounts");
    EXPECT_EQ(s.detail, "All accounts");
    EXPECT_EQ(s.private_label, "All accounts (0)");
    EXPECT_FALSE(s.includes_legacy);

    auto legacy = report_scope(shared(), AccountScope::only({1}));
    EXPECT_EQ(legacy.private_label, "Earlier history (no account)");
    EXPECT_FALSE(legacy.includes_legacy);
    ASSERT_EQ(legacy.accounts.size(), 1u);
    EXPECT_EQ(legacy.accounts[0].private_label, "Earlier history");
    EXPECT_TRUE(legacy.accounts[0].legacy);
}

TEST_F(AccountsDb, ScopeAllAndChosen) {
    account(5, "MT5", "50", "Demo", "A", "USD", 10);
    account(9, "MT4", "90", "Live", "B", "EUR", 20);
    legacy_trades(3);
    legacy_trades(1, "withdrawn");

    auto all = report_scope(shared(), AccountScope::all_accounts());
    EXPECT_EQ(all.detail, "All accounts: earlier history (no account), A and B");
    EXPECT_EQ(all.private_label, "All accounts (2 and earlier history)");
    EXPECT_TRUE(all.includes_legacy);
    ASSERT_EQ(all.accounts.size(), 3u);
    EXPECT_EQ(all.accounts[0], (ScopeAccount{1, "Earlier history (no account)", "Earlier history", "", true}));
    EXPECT_EQ(all.accounts[2], (ScopeAccount{9, "B", "Account 2", "EUR", false}));

    auto b = report_scope(shared(), AccountScope::only({9, 404, 9}));
    EXPECT_FALSE(b.all);
    EXPECT_EQ(b.label, "B");
    EXPECT_EQ(b.detail, "Account: B");
    EXPECT_EQ(b.private_label, "One account");
    ASSERT_EQ(b.accounts.size(), 1u);
    EXPECT_EQ(b.accounts[0].private_label, "Account 2");
    EXPECT_FALSE(b.includes_legacy);

    auto several = report_scope(shared(), AccountScope::only({9, 1, 5}));
    EXPECT_EQ(several.label, "Earlier history (no account), A and B");
    EXPECT_EQ(several.private_label, "3 accounts");
    EXPECT_TRUE(several.includes_legacy);
    EXPECT_EQ(report_scope(shared(), AccountScope::only({})).private_label, "0 accounts");
}

}  // namespace
}  // namespace corvane::accounts
