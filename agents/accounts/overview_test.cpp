#include "agents/accounts/overview.hpp"

#include <gtest/gtest.h>

#include "agents/accounts/scope.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::accounts {
namespace {

using records::testing::HistoryDbTest;

class OverviewDb : public HistoryDbTest {
protected:
    void account(std::int64_t id, std::string_view login, std::string_view name, std::string_view currency,
                 std::int64_t created) {
        run(fmt::format("INSERT INTO trading_accounts (id, platform, server, login, name, currency, origin, created_ms) "
                        "VALUES ({}, 'MT5', 'Srv', '{}', '{}', '{}', 'bridge', {})",
                        id, login, name, currency, created));
    }
    void trade(std::int64_t account, std::int64_t close_ms, std::string_view status = "active") {
        run(fmt::format("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES ({}, 'mt5_close', {}, 'X', "
                        "'BUY', 1, 1, 1, 1, 0, {}, 0, '{}')",
                        account, ++ticket_, close_ms, status));
    }
    std::string overview_text() {
        JsonTextWriter w(false, NumberForm::Stored);
        write_accounts_overview(w, accounts_overview(shared()));
        return w.take();
    }
    std::string view_text(const ReportingView& v) {
        JsonTextWriter w(false, NumberForm::Stored);
        write_reporting_view(w, v);
        return w.take();
    }
    std::int64_t ticket_ = 0;
};

TEST_F(OverviewDb, EmptyOverview) {
    const auto text = overview_text();
    EXPECT_EQ(text.substr(text.find("\"active\":null")),
              R"("active":null,"pending":[],"legacy":{"trades":0,"days":0,"first_close_ms":null,"last_close_ms":null,)"
              R"("evidence":[],"dismissed":false},"mappings":[]})");
    EXPECT_NE(text.find(R"x("label":"Earlier history (no account)","trades":0,"days":0,"aliases":[],"active":false})x"),
              std::string::npos)
        << text;
}

TEST_F(OverviewDb, CountsAliasesPendingEvidenceMappings) {
    account(5, "50", "Five", "USD", 10);
    account(9, "90", "", "EUR", 5);
    trade(5, 100);
    trade(5, 200);
    trade(5, 300, "withdrawn");
    trade(1, 40);
    trade(1, 20);
    run("INSERT INTO trading_days (account_id, day, created_ms, updated_ms) VALUES (5, '2026-01-02', 0, 0)");
    run("INSERT INTO trading_account_aliases (account_id, platform, server, login, created_ms) VALUES (5, 'MT5', 'Old', "
        "'50', 7)");
    run("INSERT INTO trading_account_pending (platform, server, login, first_seen_ms, last_seen_ms) VALUES ('MT5', "
        "'Third', '50', 1, 2)");
    run("INSERT INTO legacy_evidence (trade_id, account_id, fields_match, seen_ms) SELECT id, 5, close_ms = 40, 0 FROM "
        "closed_trades WHERE account_id = 1");
    run("INSERT INTO legacy_evidence (trade_id, account_id, fields_match, seen_ms) SELECT id, 404, 1, 0 FROM "
        "closed_trades WHERE account_id = 1 AND close_ms = 40");
    run("INSERT INTO account_mappings (created_ms, account_id, mode, ext_kind, trades, days, live_rows) VALUES (3, 5, "
        "'confirmed', 'mt5_close', 2, 1, 0)");
    run("INSERT INTO app_kv (k, v) VALUES ('legacy_mapping_dismissed', '1')");
    {
        auto g = shared().lock();
        ASSERT_TRUE(set_active_account(g.db(), 5, "50", 77).has_value());
    }
    const auto o = accounts_overview(shared());
    ASSERT_EQ(o.accounts.size(), 3u);
    EXPECT_EQ(o.accounts[1].account.id, 9);  // created earlier
    EXPECT_EQ(o.accounts[1].label, "MT5 90 \u00b7 Srv");
    const auto& five = o.accounts[2];
    EXPECT_EQ(five.trades, 2);
    EXPECT_EQ(five.days, 1);
    ASSERT_EQ(five.aliases.size(), 1u);
    EXPECT_EQ(five.aliases[0].server, "Old");
    EXPECT_TRUE(five.active);
    ASSERT_EQ(o.pending.size(), 1u);
    ASSERT_EQ(o.pending[0].candidates.size(), 1u);
    EXPECT_EQ(o.pending[0].candidates[0].id, 5);
    EXPECT_EQ(o.legacy.trades, 2);
    EXPECT_EQ(o.legacy.first_close_ms, 20);
    EXPECT_EQ(o.legacy.last_close_ms, 40);
    ASSERT_EQ(o.legacy.evidence.size(), 2u);
    EXPECT_EQ(o.legacy.evidence[0].account_id, 5);
    EXPECT_EQ(o.legacy.evidence[0].matched, 1);
    EXPECT_EQ(o.legacy.evidence[0].mismatched, 1);
    EXPECT_FALSE(o.legacy.evidence[1].label.has_value());
    EXPECT_TRUE(o.legacy.dismissed);
    ASSERT_EQ(o.mappings.size(), 1u);
    EXPECT_EQ(o.mappings[0].label, "Five");
    const auto text = overview_text();
    EXPECT_NE(text.find(R"("mappings":[{"id":1,"created_ms":3,"account_id":5,"label":"Five","mode":"confirmed",)"
                        R"("ext_kind":"mt5_close","trades":2,"days":1,"live_rows":0,"reverted_ms":null,"note":""}]})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("active":{"id":5,"login":"50","at_ms":77})"), std::string::npos);
}

TEST_F(OverviewDb, Edits) {
    account(5, "50", "Five", "USD", 10);
    const std::string sixty(60, 'x');
    std::string accented;
    for (int i = 0; i < 60; ++i) accented += "\u00e9";
    EXPECT_EQ(rename_trading_account(shared(), 5, "  " + accented + " ")->name, accented);
    auto too_long = rename_trading_account(shared(), 5, sixty + "y");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message, "an account name can be up to 60 characters");
    EXPECT_EQ(rename_trading_account(shared(), 5, "   ")->name, "");
    for (std::int64_t id : {1, 404}) {
        auto r = rename_trading_account(shared(), id, "x");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, id == 1 ? "Earlier history isn't an account: assign its trades to one instead"
                                             : "no such trading account");
    }
    EXPECT_EQ(set_trading_account_kind(shared(), 5, "prop")->kind, "prop");
    EXPECT_EQ(set_trading_account_kind(shared(), 5, "")->kind, "");
    auto cap = set_trading_account_kind(shared(), 5, "Demo");
    ASSERT_FALSE(cap.has_value());
    EXPECT_EQ(cap.error().message, "an account is demo, live or prop");
    EXPECT_EQ(set_trading_account_archived(shared(), 5, true, 50)->archived_ms, 50);
    EXPECT_EQ(set_trading_account_archived(shared(), 5, true, 60)->archived_ms, 60);
    EXPECT_EQ(set_trading_account_archived(shared(), 5, false, 70)->archived_ms, std::nullopt);
    EXPECT_EQ(trading_account_json(*get_trading_account(shared(), 5)),
              R"({"id":5,"platform":"MT5","server":"Srv","login":"50","currency":"USD","broker":"","name":"",)"
              R"("kind":"","origin":"bridge","created_ms":10,"last_seen_ms":null,"archived_ms":null,"currency_note":""})");
}

TEST_F(OverviewDb, ReportingViewAndSet) {
    account(5, "50", "Five", "USD", 10);
    account(9, "90", "Nine", "EUR", 20);
    trade(5, 1);
    auto all = reporting_view(shared());
    EXPECT_EQ(view_text(all).substr(0, 63), R"({"scope":{"kind":"all"},"selected":null,"label":"All accounts",)");
    EXPECT_FALSE(all.legacy_note.has_value());
    EXPECT_FALSE(all.mixed_currency);

    trade(1, 2);
    trade(9, 3);
    auto one = reporting_account_set(shared(), AccountScope::only({9}));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->selected, 9);
    EXPECT_EQ(one->label, "Nine");
    EXPECT_EQ(one->legacy_note,
              "Earlier history (no account) isn't included: 1 trade from before the app told accounts apart, until you "
              "assign them to an account in Settings \u2192 Trading accounts.");
    EXPECT_TRUE(one->mixed_currency);  // over every account holding trades, whatever the scope

    auto legacy = reporting_account_set(shared(), AccountScope::only({1}));
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->legacy_note->substr(0, 32), "Earlier history: trades recorded");
    trade(1, 4);
    auto repeated = reporting_account_set(shared(), AccountScope::only({5, 9, 5}));
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->scope, AccountScope::only({5, 9}));
    EXPECT_EQ(repeated->label, "2 accounts");
    EXPECT_EQ(repeated->legacy_note,
              "Includes earlier history (no account): 2 trades recorded before the app told accounts apart. Assign "
              "them to an account in Settings \u2192 Trading accounts.");
    {
        auto g = shared().lock();
        EXPECT_EQ(*g->query_text("SELECT v FROM app_kv WHERE k = 'reporting_account'"),
                  std::optional<std::string>(R"({"kind":"only","ids":[5,9]})"));
    }

    auto empty = reporting_account_set(shared(), AccountScope::only({}));
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "choose an account, or All accounts");
    auto missing = reporting_account_set(shared(), AccountScope::only({5, 404, 405}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "no trading account 404");
    EXPECT_EQ(reporting_account_scope(shared()), AccountScope::only({5, 9}));  // nothing stored when refused

    // A failing write is answered, not dropped.
    run("CREATE TRIGGER no_kv BEFORE INSERT ON app_kv BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    auto failed = reporting_account_set(shared(), AccountScope::all_accounts());
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("disk says no"), std::string::npos);

    // A scope naming a deleted account shows an empty label for it.
    run("DROP TRIGGER no_kv");
    run("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('reporting_account', '{\"kind\":\"only\",\"ids\":[9]}')");
    run("UPDATE closed_trades SET account_id = 5 WHERE account_id = 9");
    run("DELETE FROM trading_accounts WHERE id = 9");
    auto gone = reporting_view(shared());
    EXPECT_TRUE(gone.scope.all);
    EXPECT_EQ(gone.label, "All accounts");
}

}  // namespace
}  // namespace corvane::accounts
