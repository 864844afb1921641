#include "agents/accounts/terminal.hpp"

#include <gtest/gtest.h>

#include "agents/accounts/active_account.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::accounts {
namespace {

using records::testing::HistoryDbTest;

class TerminalDb : public HistoryDbTest {
protected:
    Result<TerminalResolution> resolve(TerminalIdentity t, std::int64_t now) {
        auto g = shared().lock();
        return resolve_terminal_account(g.db(), t, now);
    }
    TradingAccount account_of(const Result<TerminalResolution>& r) {
        EXPECT_TRUE(r.has_value()) << r.error().message;
        EXPECT_TRUE(std::holds_alternative<TradingAccount>(*r));
        return std::get<TradingAccount>(*r);
    }
    PendingTerminal pending_of(const Result<TerminalResolution>& r) {
        EXPECT_TRUE(r.has_value()) << r.error().message;
        EXPECT_TRUE(std::holds_alternative<PendingTerminal>(*r));
        return std::get<PendingTerminal>(*r);
    }
    std::int64_t count(const std::string& sql) {
        auto g = shared().lock();
        return g->query_int(sql)->value_or(-1);
    }
};

TEST_F(TerminalDb, NewMatchedAndNormalised) {
    auto first = account_of(resolve({" mt5 ", " Broker-Live ", " 5012345 ", " usd ", " Example "}, 100));
    EXPECT_EQ(first.platform, "MT5");
    EXPECT_EQ(first.server, "Broker-Live");
    EXPECT_EQ(first.login, "5012345");
    EXPECT_EQ(first.currency, "USD");
    EXPECT_EQ(first.broker, "Example");
    EXPECT_EQ(first.origin, "bridge");
    EXPECT_EQ(first.created_ms, 100);
    EXPECT_EQ(first.last_seen_ms, 100);

    // Matched again: seen time moves; an empty currency and broker keep the stored ones.
    auto again = account_of(resolve({"MT5", "Broker-Live", "5012345", "", ""}, 200));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.last_seen_ms, 200);
    EXPECT_EQ(again.currency, "USD");
    EXPECT_EQ(again.broker, "Example");

    // The same login on the other platform is another account.
    auto mt4 = account_of(resolve({"MT4", "Broker-Live", "5012345", "EUR", ""}, 300));
    EXPECT_NE(mt4.id, first.id);

    for (TerminalIdentity bad : {TerminalIdentity{"MT5", " ", "1", "", ""}, TerminalIdentity{"MT5", "S", "", "", ""},
                                 TerminalIdentity{"MT6", "S", "1", "", ""}}) {
        auto r = resolve(bad, 400);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "the account's platform, server and login are all needed to tell it apart");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM trading_accounts"), 3);
}

TEST_F(TerminalDb, SecondServerWaitsAndIsDecided) {
    auto first = account_of(resolve({"MT5", "Broker-Live", "777", "USD", "B"}, 100));
    run("UPDATE trading_accounts SET archived_ms = 5 WHERE id = " + std::to_string(first.id));
    // A server differing only in letter case is another server: pending, even with the account archived.
    auto p = pending_of(resolve({"MT5", "broker-live", "777", "EUR", "Other"}, 200));
    ASSERT_EQ(p.candidates.size(), 1u);
    EXPECT_EQ(p.candidates[0].id, first.id);
    EXPECT_EQ(p.first_seen_ms, 200);
    // Reported again with empty values: the pending row takes them.
    auto p2 = pending_of(resolve({"MT5", "broker-live", "777", "", ""}, 300));
    EXPECT_EQ(p2.id, p.id);
    EXPECT_EQ(p2.first_seen_ms, 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trading_account_pending WHERE currency = '' AND last_seen_ms = 300"), 1);

    // Only a candidate can be the same account; then the alias routes the terminal to it.
    auto other = account_of(resolve({"MT5", "Elsewhere", "888", "", ""}, 350));
    auto refused = trading_account_resolve(shared(), p.id, other.id, 400);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "only an account with the same platform and login can be the same account");
    auto same = trading_account_resolve(shared(), p.id, first.id, 400);
    ASSERT_TRUE(same.has_value()) << same.error().message;
    EXPECT_EQ(same->id, first.id);
    EXPECT_EQ(same->last_seen_ms, 400);
    EXPECT_EQ(same->currency, "USD");  // the pending currency is not copied
    auto twice = trading_account_resolve(shared(), p.id, std::nullopt, 500);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message, "that decision was already made");

    auto through_alias = account_of(resolve({"MT5", "broker-live", "777", "GBP", "New"}, 600));
    EXPECT_EQ(through_alias.id, first.id);
    EXPECT_EQ(through_alias.currency, "GBP");
    EXPECT_EQ(through_alias.last_seen_ms, 600);

    // A login known only through an alias also makes a third server wait; "its own account" adds it.
    run("DELETE FROM trading_accounts WHERE id = " + std::to_string(other.id));
    run("UPDATE trading_accounts SET login = 'renamed' WHERE id = " + std::to_string(first.id));
    auto third = pending_of(resolve({"MT5", "Third", "777", "", ""}, 700));
    ASSERT_EQ(third.candidates.size(), 1u);
    auto own = trading_account_resolve(shared(), third.id, std::nullopt, 800);
    ASSERT_TRUE(own.has_value()) << own.error().message;
    EXPECT_EQ(own->server, "Third");
    EXPECT_EQ(own->origin, "bridge");
    EXPECT_EQ(count("SELECT COUNT(*) FROM trading_account_pending"), 0);
}

TEST_F(TerminalDb, AccountInfoAndActiveAccount) {
    auto a = account_of(resolve({"MT5", "S", "42", "", ""}, 100));
    auto g = shared().lock();
    AccountInfo info{"42", "B", "S", " eur ", 1000.0, 5};
    update_account_info(g.db(), a.id, info);
    update_account_info(g.db(), kLegacyAccountId, info);  // never written
    EXPECT_EQ(account_info(g.db(), a.id), info);
    EXPECT_FALSE(account_info(g.db(), kLegacyAccountId).has_value());
    EXPECT_EQ(get_trading_account_conn(g.db(), a.id)->value().currency, "EUR");

    EXPECT_FALSE(read_active_account(g.db()).has_value());
    ASSERT_TRUE(set_active_account(g.db(), a.id, " 42 ", 9).has_value());
    EXPECT_EQ(read_active_account(g.db()), (Active{a.id, "42", 9}));
    EXPECT_EQ(active_account_id_if_login(g.db(), std::string(" 42\t")), a.id);
    EXPECT_EQ(active_account_id_if_login(g.db(), std::string("  ")), std::nullopt);
    EXPECT_EQ(active_account_id_if_login(g.db(), std::string("4")), std::nullopt);
    EXPECT_EQ(active_account_id_if_login(g.db(), std::nullopt), std::nullopt);
    for (const char* bad : {R"({"id":1,"login":"x"})", R"({"id":"1","login":"x","at_ms":1})", "[]", "x"})
        EXPECT_FALSE(parse_active(bad).has_value()) << bad;
}

}  // namespace
}  // namespace corvane::accounts
