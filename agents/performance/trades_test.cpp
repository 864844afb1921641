#include "agents/performance/trades.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/log/log.hpp"

namespace corvane::performance {
namespace {

using records::testing::HistoryDbTest;

TradeRow row(std::string side, double open, double close, double sl = 0) {
    TradeRow t;
    t.side = std::move(side);
    t.open_price = open;
    t.close_price = close;
    t.sl = sl;
    return t;
}

TEST(TradeRMultiple, Cases) {
    struct Case {
        TradeRow t;
        std::optional<double> first;
        std::optional<double> want;
    } cases[] = {
        {row("BUY", 1.1000, 1.1100), 1.0950, 2.0},
        {row("BUY", 1.1000, 1.0975), 1.0950, -0.5},
        {row("SELL", 1.1000, 1.0900), 1.1050, 2.0},
        {row("BUY", 1.1000, 1.1100), std::nullopt, std::nullopt},       // no stop at all
        {row("BUY", 1.1000, 1.1100), 1.1000, std::nullopt},             // stop at the entry
        {row("BUY", 1.1000, 1.1100), 1.1050, std::nullopt},             // stop above a buy
        {row("BUY", 1.1000, 1.1100, 1.0900), 0.0, 1.0},                 // first stop 0: own sl
        {row("BUY", 1.1000, 1.1100, 1.0900), std::nullopt, 1.0},        // no first stop: own sl
        {row("buy", 1.1000, 1.0900), 1.1100, 1.0},                      // not exactly BUY: a sell
        {row("BUY", 2.0, 2.125), 1.0, 0.13},                            // 0.125 rounds away from zero
        {row("SELL", 2.0, 2.125), 3.0, -0.13},
    };
    for (const auto& c : cases) {
        auto r = trade_r_multiple(c.t, c.first);
        ASSERT_EQ(r.has_value(), c.want.has_value()) << c.t.side << " " << c.t.close_price;
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.want) << c.t.side << " " << c.t.close_price;
        }
    }
}

TEST(TradeOrigin, Cases) {
    EXPECT_EQ(trade_origin("", std::nullopt), "manual");
    EXPECT_EQ(trade_origin("lead", std::nullopt), "lead");
    EXPECT_EQ(trade_origin("lead", std::string("trend desk (code)")), "trend");
    EXPECT_EQ(trade_origin("", std::string("trend portfolio (code)")), "trend");
    EXPECT_EQ(trade_origin("auto", std::string("rule: breakout")), "rules");
    EXPECT_EQ(trade_origin("app", std::string("trend desk")), "app");
    EXPECT_EQ(trade_origin("", std::string("gpt")), "manual");
}

class TradesDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES "
            "(7, 'MT5', 'Demo', '70', 'bridge', 10), (9, 'MT4', 'Live', '90', 'bridge', 20)");
    }
    // One closed trade; the figures that matter for R are given, the rest are fixed.
    void trade(std::int64_t id, std::int64_t account, std::string_view symbol, std::string_view side, double open,
               double close, std::int64_t open_ms, std::int64_t close_ms, double sl = 0,
               std::string_view status = "active", std::string_view source = "") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, sl, profit, swap, commission, open_ms, close_ms, source, seen_ms, status) "
                        "VALUES ({}, {}, 'mt5_close', {}, '{}', '{}', 1, {}, {}, {}, 10, -1, -0.5, {}, {}, '{}', 5, "
                        "'{}')",
                        id, account, id, symbol, side, open, close, sl, open_ms, close_ms, source, status));
    }
    std::vector<TradeRow> all() {
        auto r = query_trades(shared(), sql::SqlText("t.close_ms >= ?1 AND ") + active_trade(),
                              {std::int64_t{0}, std::int64_t{1000}});
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : std::vector<TradeRow>{};
    }
    std::optional<double> r_of(std::int64_t id) {
        for (const auto& t : all())
            if (t.id == id) return t.r;
        ADD_FAILURE() << "no trade " << id;
        return std::nullopt;
    }
};

TEST_F(TradesDb, FirstStopLookupRules) {
    // 1: managed first stop. 2: managed 0 falls back to the own sl, never to the rule record.
    trade(1, 7, "EURUSD", "BUY", 1.1, 1.11, 1000, 2000);
    run("INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES "
        "(1, 1.095, 0, 0, NULL), (2, 0, 0, 0, 7)");
    trade(2, 7, "EURUSD", "BUY", 1.1, 1.11, 1100, 2100, 1.09);
    run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, "
        "first_seen_ms) VALUES (102, 'EURUSD', 'BUY', 1.1, 1100, 0.00001, 1.095, 1, 1)");
    // 3: a lower-case rule record matches an upper-case trade; 4: a lower-case trade matches nothing.
    trade(3, 7, "GBPUSD", "SELL", 1.3, 1.29, 1200, 2200);
    trade(4, 7, "gbpusd", "SELL", 1.3, 1.29, 1200, 2201);
    run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, "
        "first_seen_ms) VALUES (103, 'gbpusd', 'SELL', 1.3, 1200, 0.0001, 1.305, 1, 1)");
    // 5: exactly half a point away still matches; 6: seen = 0 never matches.
    trade(5, 7, "USDJPY", "BUY", 150.005, 150.205, 1300, 2300);
    run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, "
        "first_seen_ms) VALUES (105, 'USDJPY', 'BUY', 150.0, 1300, 0.01, 149.905, 1, 1)");
    trade(6, 7, "AUDUSD", "BUY", 0.7, 0.71, 1400, 2400);
    run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, "
        "first_seen_ms) VALUES (106, 'AUDUSD', 'BUY', 0.7, 1400, 0.0001, 0.69, 0, 1)");
    // 7: of two matches the earliest seen wins; 8: a rule record of another account does not count.
    trade(7, 9, "XAUUSD", "BUY", 2000, 2010, 1500, 2500);
    run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, seen, "
        "first_seen_ms, account_id) VALUES (107, 'XAUUSD', 'BUY', 2000, 1500, 0.01, 1990, 1, 50, 9), "
        "(207, 'XAUUSD', 'BUY', 2000, 1500, 0.01, 1995, 1, 40, NULL), "
        "(108, 'NZDUSD', 'BUY', 0.6, 1600, 0.0001, 0.59, 1, 1, 9)");
    trade(8, 7, "NZDUSD", "BUY", 0.6, 0.61, 1600, 2600);

    EXPECT_EQ(r_of(1), 2.0);
    EXPECT_EQ(r_of(2), 1.0);
    EXPECT_EQ(r_of(3), 2.0);
    EXPECT_EQ(r_of(4), std::nullopt);
    EXPECT_EQ(r_of(5), 2.0);
    EXPECT_EQ(r_of(6), std::nullopt);
    EXPECT_EQ(r_of(7), 2.0);
    EXPECT_EQ(r_of(8), std::nullopt);
}

TEST_F(TradesDb, OrderLimitWithdrawnAndErrors) {
    trade(10, 7, "EURUSD", "BUY", 1, 1, 0, 500);
    trade(11, 7, "EURUSD", "BUY", 1, 1, 0, 500);
    trade(12, 7, "EURUSD", "BUY", 1, 1, 0, 400, 0, "withdrawn");
    auto rows = all();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 11);
    EXPECT_EQ(rows[1].id, 10);
    EXPECT_DOUBLE_EQ(rows[0].net(), 8.5);

    // The bare lookup by id finds a withdrawn record; a clause with ?1 and two values binds the
    // limit as ?2.
    auto one = query_trades(shared(), sql::SqlText("t.id = ?1"), {std::int64_t{12}, std::int64_t{5}});
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    auto limited = query_trades(shared(), sql::SqlText("t.close_ms >= ?1"), {std::int64_t{0}, std::int64_t{1}});
    ASSERT_TRUE(limited.has_value());
    ASSERT_EQ(limited->size(), 1u);
    EXPECT_EQ(limited->front().id, 11);

    // A wrong parameter count is an error of the core query, and an empty list with one warning for
    // the report readers.
    auto bad = query_trades(shared(), sql::SqlText("t.id = ?1"), {std::int64_t{5}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message.find("Wrong number of parameters"), std::string::npos) << bad.error().message;
    log::Capture cap;
    EXPECT_TRUE(report_trades(shared(), sql::SqlText("t.id = ?1"), {std::int64_t{5}}).empty());
    log::flush();
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].level, log::Level::Warn);

    // A failed statement is an error, never "no trades".
    auto broken = query_trades(shared(), sql::SqlText("t.id = ?1 AND nosuchcolumn = 1"),
                               {std::int64_t{10}, std::int64_t{5}});
    EXPECT_FALSE(broken.has_value());
}

TEST_F(TradesDb, AccountsSinceAndPerformanceTrades) {
    trade(20, 7, "EURUSD", "BUY", 1, 1, 0, 100, 0, "active", "auto");
    trade(21, 9, "EURUSD", "BUY", 1, 1, 0, 100, 0, "active", "");
    trade(22, 9, "EURUSD", "BUY", 1, 1, 0, 50, 0, "active", "import");
    trade(23, 1, "EURUSD", "BUY", 1, 1, 0, 300, 0, "active", "lead");
    trade(24, 7, "EURUSD", "BUY", 1, 1, 0, 40, 0, "withdrawn", "lead");
    // Executed proposals for ticket 20 (ext_id = id): one of account 7, one without an account.
    run("INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, result, "
        "model, account_id) VALUES "
        "(1, 'k', 'EURUSD', 'BUY', 'c', 'r', 0, 'executed', 'ticket #21', 'rule: x', NULL), "
        "(1, 'k', 'EURUSD', 'BUY', 'c', 'r', 0, 'executed', 'ticket #20', 'trend desk (code)', 7), "
        "(1, 'k', 'EURUSD', 'BUY', 'c', 'r', 0, 'executed', 'ticket #21', 'trend desk (code)', 7), "
        "(1, 'k', 'EURUSD', 'BUY', 'c', 'r', 0, 'executed', 'ticket #-3', 'rule: y', NULL), "
        "(1, 'k', 'EURUSD', 'BUY', 'c', 'r', 0, 'pending', 'ticket #22', 'rule: z', NULL)");

    auto models = executed_proposal_models(shared());
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[21].size(), 2u);

    auto none = trades_in_accounts_since(shared(), {}, 0, 10);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    auto since = trades_in_accounts_since(shared(), {9, 7, 9}, 60, 10);
    ASSERT_TRUE(since.has_value());
    ASSERT_EQ(since->size(), 2u);
    EXPECT_EQ((*since)[0].id, 21);
    EXPECT_EQ((*since)[1].id, 20);

    auto all_trades = performance_trades(shared(), std::nullopt);
    ASSERT_EQ(all_trades.size(), 4u);
    // Oldest close first, ties by the lower id.
    EXPECT_EQ(all_trades[0].trade.id, 22);
    EXPECT_EQ(all_trades[1].trade.id, 20);
    EXPECT_EQ(all_trades[2].trade.id, 21);
    EXPECT_EQ(all_trades[3].trade.id, 23);
    EXPECT_EQ(all_trades[0].origin, "import");
    EXPECT_EQ(all_trades[1].origin, "trend");  // its own account's proposal
    EXPECT_EQ(all_trades[2].origin, "rules");  // account 9: the proposal without an account
    EXPECT_EQ(all_trades[3].origin, "lead");

    auto some = performance_trades(shared(), std::vector<std::int64_t>{9});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].trade.id, 22);
}

}  // namespace
}  // namespace corvane::performance
