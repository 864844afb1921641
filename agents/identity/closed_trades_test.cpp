#include "agents/identity/closed_trades.hpp"

#include <gtest/gtest.h>

#include "agents/accounts/legacy.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::identity {
namespace {

using records::testing::HistoryDbTest;

class ClosedTradesDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES "
            "(5, 'MT4', 'S', '5', 'bridge', 0), (6, 'MT5', 'S', '6', 'bridge', 0)");
    }
    void trade(std::int64_t id, std::int64_t account, std::string_view kind, std::int64_t ext, std::string_view comment,
               std::string_view position = "NULL") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, comment, position_id) VALUES ({}, {}, '{}', "
                        "{}, 'X', 'BUY', 1, 1, 1, 0, 0, 0, 0, '{}', {})",
                        id, account, kind, ext, comment, position));
    }
    Result<std::int64_t> next() {
        auto g = shared().lock();
        return next_trade_id(g.db());
    }
    std::vector<std::int64_t> tickets(std::int64_t id) {
        auto g = shared().lock();
        auto r = open_tickets_of_trade(g.db(), id);
        EXPECT_TRUE(r.has_value());
        return r.value_or(std::vector<std::int64_t>{});
    }
};

TEST(ExtKind, FollowsPlatform) {
    EXPECT_EQ(ext_kind_for_platform("Mt5"), "mt5_close");
    EXPECT_EQ(ext_kind_for_platform("MT4"), "mt4_ticket");
    EXPECT_EQ(ext_kind_for_platform(""), "mt4_ticket");
}

TEST_F(ClosedTradesDb, NextTradeIdFloorHighWaterMarkAndReopen) {
    trade(777, 1, "legacy", 777, "");  // old tickets stay below the floor
    EXPECT_EQ(next(), kFirstTradeId);
    // Two ids in one transaction differ.
    {
        auto g = shared().lock();
        auto tx = sql::Transaction::begin(g.db());
        ASSERT_TRUE(tx.has_value());
        EXPECT_EQ(next_trade_id(g.db()), kFirstTradeId + 1);
        EXPECT_EQ(next_trade_id(g.db()), kFirstTradeId + 2);
        ASSERT_TRUE(tx->commit().has_value());
    }
    // A row above the mark wins; after it is deleted the mark keeps ids from being reused.
    trade(kFirstTradeId + 10, 5, "mt4_ticket", 1, "");
    EXPECT_EQ(next(), kFirstTradeId + 11);
    run(fmt::format("DELETE FROM closed_trades WHERE id = {}", kFirstTradeId + 10));
    EXPECT_EQ(next(), kFirstTradeId + 12);
    // A mark below the floor is ignored.
    run("UPDATE app_kv SET v = '12' WHERE k = 'trade_id_hwm'");
    EXPECT_EQ(next(), kFirstTradeId);
}

TEST_F(ClosedTradesDb, OpenTicketsOfTrade) {
    trade(kFirstTradeId + 1, 6, "mt5_close", 900, "", "800");
    trade(kFirstTradeId + 2, 6, "mt5_close", 901, "", "901");
    trade(kFirstTradeId + 3, 6, "mt5_close", 902, "");
    EXPECT_EQ(tickets(kFirstTradeId + 1), (std::vector<std::int64_t>{900, 800}));
    EXPECT_EQ(tickets(kFirstTradeId + 2), (std::vector<std::int64_t>{901}));
    EXPECT_EQ(tickets(kFirstTradeId + 3), (std::vector<std::int64_t>{902}));
    EXPECT_TRUE(tickets(404).empty());

    // MT4 chain: 300 <- 111 <- 100; 200 names 111 which is not recorded further.
    trade(kFirstTradeId + 10, 5, "mt4_ticket", 300, "from #111");
    trade(kFirstTradeId + 11, 5, "mt4_ticket", 111, "from #100");
    trade(kFirstTradeId + 12, 5, "mt4_ticket", 100, "");
    EXPECT_EQ(tickets(kFirstTradeId + 10), (std::vector<std::int64_t>{300, 111, 100}));
    trade(kFirstTradeId + 13, 5, "mt4_ticket", 200, "from #555");
    EXPECT_EQ(tickets(kFirstTradeId + 13), (std::vector<std::int64_t>{200, 555}));
    // Text after the digits is not read: the observation's parent is used.
    trade(kFirstTradeId + 14, 5, "mt4_ticket", 400, "from #111 partial");
    run(fmt::format("INSERT INTO trade_observations (trade_id, source, symbol, side, lots, open_price, close_price, "
                    "profit, swap, commission, open_ms, close_ms, parent_ext_id, observed_ms) VALUES ({}, 'import', "
                    "'X', 'BUY', 1, 1, 1, 0, 0, 0, 0, 0, 300, 0)",
                    kFirstTradeId + 14));
    EXPECT_EQ(tickets(kFirstTradeId + 14), (std::vector<std::int64_t>{400, 300, 111, 100}));
    // A loop stops at the repeated ticket.
    trade(kFirstTradeId + 20, 5, "mt4_ticket", 10, "from #11");
    trade(kFirstTradeId + 21, 5, "mt4_ticket", 11, "from #10");
    EXPECT_EQ(tickets(kFirstTradeId + 20), (std::vector<std::int64_t>{10, 11}));
    // A chain longer than 50 steps is cut.
    for (int i = 0; i < 60; ++i) trade(kFirstTradeId + 100 + i, 5, "mt4_ticket", 1000 + i, fmt::format("from #{}", 1001 + i));
    EXPECT_EQ(tickets(kFirstTradeId + 100).size(), 51u);
}

TEST(LegacyCompare, Cases) {
    using accounts::LegacyFacts;
    const LegacyFacts rec{"EURUSD", "BUY", 10, 20, 5.0};
    auto cmp = [&](LegacyFacts rep) { return accounts::compare_legacy_trade(rec, rep); };
    EXPECT_TRUE(cmp({"eurusd", "BUY", 10, 20, 5.01}).fields_match);
    EXPECT_EQ(cmp({"EURUSD", "BUY", 10, 20, 5.02}).detail, "conflict: net 5.00 recorded, 5.02 reported");
    EXPECT_EQ(cmp({"GBPUSD", "buy", 11, 20, 9}).detail, "different trade: symbol EURUSD vs GBPUSD, side BUY vs buy, open time");
    EXPECT_EQ(cmp({"EURUSD", "BUY", 10, 21, 9}).detail, "different trade: close time");
}

TEST_F(ClosedTradesDb, LegacyEvidenceKeepsTheSyncMark) {
    auto g = shared().lock();
    ASSERT_TRUE(accounts::record_legacy_evidence(g.db(), 7, 5, {true, ""}, 1, true).has_value());
    ASSERT_TRUE(accounts::record_legacy_evidence(g.db(), 7, 5, {false, "conflict: x"}, 2, false).has_value());
    EXPECT_EQ(g->query_text("SELECT fields_match || '|' || detail || '|' || seen_ms || '|' || by_sync FROM "
                            "legacy_evidence")
                  ->value(),
              "0|conflict: x|2|1");
}

}  // namespace
}  // namespace corvane::identity
