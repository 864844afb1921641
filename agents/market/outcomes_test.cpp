#include "agents/market/outcomes.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "agents/accounts/active_account.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::market {
namespace {

class Outcomes : public records::testing::HistoryDbTest {};

TEST_F(Outcomes, BrokerOffsetFollowsTheActiveAccount) {
    run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) "
        "VALUES (7, 'MT5', 'Demo', '5550001', 'terminal', 1)");
    set_broker_offset(shared(), std::string("5550001"), 7200, 1000);  // no active account remembered yet
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'broker_offset_s'"), "7200");
    EXPECT_EQ(text("SELECT ifnull(offset_s, 'none') FROM trading_accounts WHERE id = 7"), "none");
    {
        auto g = shared().lock();
        ASSERT_TRUE(accounts::set_active_account(g.db(), 7, "5550001", 500));
    }
    set_broker_offset(shared(), std::string("9990000"), 3600, 2000);  // another account logged in
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'broker_offset_s'"), "3600");
    EXPECT_EQ(text("SELECT ifnull(offset_s, 'none') FROM trading_accounts WHERE id = 7"), "none");
    set_broker_offset(shared(), std::string("5550001"), -3600, 3000);
    EXPECT_EQ(text("SELECT offset_s || ' ' || offset_ms FROM trading_accounts WHERE id = 7"), "-3600 3000");
}

TEST_F(Outcomes, OneRowPerProposalAndNoNonFiniteResults) {
    ASSERT_TRUE(record_proposal_outcome(shared(), 5, "win", 2.1, 1.105, Excursion{2.5, -0.4, 1700000000}, 1000));
    ASSERT_TRUE(record_proposal_outcome(shared(), 5, "nodata", 0, 0, std::nullopt, 2000));
    EXPECT_EQ(text("SELECT count(*) || ' ' || outcome || ' ' || r || ' ' || entry || ' ' || scored_ms || ' ' || "
                   "ifnull(exit_t, 'null') || ifnull(mfe_r, 'null') || ifnull(mae_r, 'null') FROM proposal_outcomes"),
              "1 nodata 0.0 0.0 2000 nullnullnull");
    auto bad = record_proposal_outcome(shared(), 6, "loss", std::nan(""), 1.1, std::nullopt, 3000);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("record it as nodata"), std::string::npos);
    EXPECT_FALSE(record_proposal_outcome(shared(), 6, "loss", -1, INFINITY, std::nullopt, 3000));
    EXPECT_EQ(text("SELECT count(*) FROM proposal_outcomes WHERE proposal_id = 6"), "0");
}

TEST_F(Outcomes, PendingProposalRows) {
    auto g = shared().lock();
    auto st = g.db().prepare(
        "SELECT 1, 100, 'EURUSD', 'BUY', 150, 300, 1.1, NULL, 1700000000, 'desk', 24 "
        "UNION ALL SELECT 2, 200, 'GBPUSD', 'SELL', 100, 200, 2, 0.5, NULL, NULL, NULL "
        "UNION ALL SELECT 3, 300, 'USDJPY', 'buy', 'x', 200, NULL, NULL, NULL, NULL, NULL");
    ASSERT_TRUE(st);
    auto first = read_pending_proposal(*st);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (PendingProposal{1, 100, "EURUSD", true, 150, 300, 1.1, std::nullopt, 1700000000, "desk", 24}));
    auto second = read_pending_proposal(*st);
    ASSERT_TRUE(second && *second);
    EXPECT_FALSE((*second)->buy);
    EXPECT_EQ((*second)->entry_price, 2.0);
    EXPECT_FALSE((*second)->model);
    EXPECT_FALSE(read_pending_proposal(*st));  // a stop that isn't a number
}

}  // namespace
}  // namespace corvane::market
