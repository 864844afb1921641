#include "agents/trading_day/day_rows.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/accounts/active_account.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

class DayRows : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, offset_s) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1, 7200), (6, 'MT4', 'S', '60', 'Six', 'bridge', 2, NULL)");
    }
    DayContext ctx(std::string_view day, std::optional<std::int64_t> offset = std::nullopt) {
        return broker_clock_notes(*parse_day(day), offset, *parse_day("2026-01-31") * kDayMs);
    }
    std::int64_t ensure(const AccountKey& key, std::string_view day, std::int64_t now,
                        std::optional<std::int64_t> offset = std::nullopt) {
        auto g = shared().lock();
        auto r = ensure_trading_day_id(g.db(), key, ctx(day, offset), now);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(-1);
    }
    void legacy_trade(std::int64_t close_ms, std::string_view status = "active") {
        run(fmt::format("INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES (1, 'legacy', {}, 'X', "
                        "'BUY', 1, 1, 1, 1, 0, {}, 0, '{}')",
                        next_ticket_++, close_ms, status));
    }
    int next_ticket_ = 1;
};

TEST_F(DayRows, IdentityPerAccountAndLegacyLogin) {
    const AccountKey five{"", 5};
    const auto a = ensure(five, "2026-01-30", 100, 7200);
    // Same account and day: the same row, whatever login is given; the first offset and creation stay.
    EXPECT_EQ(ensure(AccountKey{"999", 5}, "2026-01-30", 200, -3600), a);
    EXPECT_EQ(num(fmt::format("SELECT offset_s FROM trading_days WHERE id = {}", a)), 7200);
    EXPECT_EQ(num(fmt::format("SELECT created_ms FROM trading_days WHERE id = {}", a)), 100);
    EXPECT_NE(ensure(AccountKey{"", 6}, "2026-01-30", 100), a);
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_days WHERE offset_s IS NULL"), 1);

    // Account 1: two logins give two rows; an empty login finds only the row saved with an empty one.
    const auto l1 = ensure(AccountKey{"111", 1}, "2026-01-30", 100);
    const auto l2 = ensure(AccountKey{"222", 1}, "2026-01-30", 100);
    EXPECT_NE(l1, l2);
    EXPECT_EQ(find_trading_day_id(shared(), AccountKey{"111", 1}, "2026-01-30"), l1);
    EXPECT_EQ(find_trading_day_id(shared(), AccountKey{"", 1}, "2026-01-30"), std::nullopt);
    const auto empty = ensure(AccountKey{"", 1}, "2026-01-30", 100);
    EXPECT_EQ(find_trading_day_id(shared(), AccountKey{"", 1}, "2026-01-30"), empty);

    // Lookups read the day text as the frame does: trimmed, unpadded, or not at all.
    EXPECT_EQ(find_trading_day_id(shared(), five, " 2026-1-30 "), a);
    EXPECT_EQ(find_trading_day_id(shared(), AccountKey{"other", 5}, "2026-01-30"), a);
    EXPECT_EQ(find_trading_day_id(shared(), five, "2026-01-29"), std::nullopt);
    EXPECT_EQ(find_trading_day_id(shared(), five, "30 Jan"), std::nullopt);

    // A hand-made context with an unpadded day is stored in the one spelling.
    std::int64_t hand = 0;
    {
        auto c = ctx("2026-01-29");
        c.day = "2026-1-29";
        auto g = shared().lock();
        auto r = ensure_trading_day_id(g.db(), five, c, 5);
        ASSERT_TRUE(r.has_value());
        hand = *r;
    }
    EXPECT_EQ(text(fmt::format("SELECT day FROM trading_days WHERE id = {}", hand)), "2026-01-29");
}

TEST_F(DayRows, TouchNeverMovesBack) {
    const auto id = ensure(AccountKey{"", 5}, "2026-01-30", 1000);
    auto touch = [&](std::int64_t t) {
        auto g = shared().lock();
        ASSERT_TRUE(touch_trading_day(g.db(), id, t).has_value());
    };
    touch(5000);
    touch(3000);
    EXPECT_EQ(num(fmt::format("SELECT updated_ms FROM trading_days WHERE id = {}", id)), 5000);
    {
        auto g = shared().lock();
        EXPECT_TRUE(touch_trading_day(g.db(), 987654, 1).has_value());  // unknown id: no failure
    }
}

TEST_F(DayRows, DatabaseErrorsReturnedOrDropped) {
    run("ALTER TABLE trading_days RENAME TO trading_days_gone");
    {
        auto g = shared().lock();
        auto r = ensure_trading_day_id(g.db(), AccountKey{"", 5}, ctx("2026-01-30"), 1);
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().message.find("no such table"), std::string::npos);
        EXPECT_FALSE(touch_trading_day(g.db(), 1, 1).has_value());
    }
    EXPECT_EQ(find_trading_day_id(shared(), AccountKey{"", 5}, "2026-01-30"), std::nullopt);
    EXPECT_EQ(day_period_counts(shared(), 5, "2026-01-30", "2026-01-30"), std::nullopt);
}

TEST_F(DayRows, EarlierHistoryHint) {
    const auto d = *parse_day("2026-01-30") * kDayMs;
    legacy_trade(d + 5);
    legacy_trade(d + kDayMs);          // the next day: outside a one-day period
    legacy_trade(d + 6, "withdrawn");  // not active
    ensure(AccountKey{"111", 1}, "2026-01-30", 1);
    ensure(AccountKey{"222", 1}, "2026-01-29", 1);

    const std::string tail =
        ", from before the app told accounts apart. They aren't shown here until you assign them to this account in "
        "Settings \u2192 Trading accounts.";
    EXPECT_EQ(day_period_counts(shared(), 1, "2026-01-29", "2026-01-30"), std::nullopt);
    EXPECT_EQ(day_period_counts(shared(), 5, "2026-01-29", "2026-01-30"),
              "Earlier history (no account) holds 1 closed trade and 2 saved days in this period" + tail);
    EXPECT_EQ(day_period_counts(shared(), 5, " 2026-1-30", "2026-01-30 "),
              "Earlier history (no account) holds 1 closed trade and 1 saved day on this day" + tail);
    EXPECT_EQ(day_period_counts(shared(), 5, "2026-01-28", "2026-01-29"),
              "Earlier history (no account) holds 1 saved day in this period" + tail);
    EXPECT_EQ(day_period_counts(shared(), 5, "2026-01-31", "2026-01-31"),
              "Earlier history (no account) holds 1 closed trade on this day" + tail);
    EXPECT_EQ(day_period_counts(shared(), 5, "2026-02-05", "2026-02-06"), std::nullopt);
    EXPECT_EQ(day_period_counts(shared(), 5, "Jan", "2026-02-06"), std::nullopt);
}

TEST_F(DayRows, CurrentTradingAccountAndOffset) {
    // Nothing stored: account 1 under the Settings login, trimmed.
    EXPECT_EQ(current_trading_account(shared(), "  12345 \n"), (AccountKey{"12345", 1}));
    {
        auto g = shared().lock();
        ASSERT_TRUE(accounts::set_active_account(g.db(), 6, "60", 1).has_value());
    }
    EXPECT_EQ(current_trading_account(shared(), "12345"), (AccountKey{"", 6}));
    // A scope of exactly one account wins, the legacy account included (with an empty login).
    {
        auto g = shared().lock();
        ASSERT_TRUE(records::app_kv_put(g.db(), "reporting_account", R"({"kind":"only","ids":[5]})").has_value());
    }
    EXPECT_EQ(current_trading_account(shared(), "12345"), (AccountKey{"", 5}));
    {
        auto g = shared().lock();
        ASSERT_TRUE(records::app_kv_put(g.db(), "reporting_account", R"({"kind":"only","ids":[1]})").has_value());
    }
    EXPECT_EQ(current_trading_account(shared(), "12345"), (AccountKey{"", 1}));
    // A scope of two accounts, or an unreadable one, falls through to the active account.
    {
        auto g = shared().lock();
        ASSERT_TRUE(records::app_kv_put(g.db(), "reporting_account", R"({"kind":"only","ids":[5,6]})").has_value());
    }
    EXPECT_EQ(current_trading_account(shared(), "12345"), (AccountKey{"", 6}));
    {
        auto g = shared().lock();
        ASSERT_TRUE(records::app_kv_put(g.db(), "reporting_account", "{").has_value());
    }
    EXPECT_EQ(current_trading_account(shared(), "12345"), (AccountKey{"", 6}));

    // Offsets: the account's own; for account 1 without one, the last measured; else none.
    EXPECT_EQ(day_offset_for(shared(), AccountKey{"", 5}, 3600), 7200);
    EXPECT_EQ(day_offset_for(shared(), AccountKey{"", 6}, 3600), std::nullopt);
    EXPECT_EQ(day_offset_for(shared(), AccountKey{"x", 1}, 3600), 3600);
    EXPECT_EQ(day_offset_for(shared(), AccountKey{"x", 1}, std::nullopt), std::nullopt);
    run("UPDATE trading_accounts SET offset_s = -1800 WHERE id = 1");
    EXPECT_EQ(day_offset_for(shared(), AccountKey{"x", 1}, 3600), -1800);
}

}  // namespace
}  // namespace corvane::trading_day
