#include "agents/scorecard/rule_outcomes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

class RuleOutcomesTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1), (6, 'mt4', 'S', '60', 'Six', 'bridge', 2)");
    }
    void proposal(std::int64_t id, std::optional<std::int64_t> account, std::int64_t ticket, const char* lots,
                  const char* result = "", std::int64_t version = 9) {
        run(fmt::format("INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, "
                        "status, ticket, lots, result, account_id, rule_version_id) VALUES ({}, {}, 'open', 'EURUSD', "
                        "'BUY', 'high', '', 0, 'executed', {}, {}, '{}', {}, {})",
                        id, id, ticket, lots, result, account ? std::to_string(*account) : "NULL", version));
    }
    void trade(std::int64_t id, std::int64_t account, const char* kind, std::int64_t ext, double lots, double profit,
               std::int64_t close_ms, const char* comment = "", const char* position = "NULL") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, sl, profit, swap, commission, open_ms, close_ms, seen_ms, comment, position_id) "
                        "VALUES ({}, {}, '{}', {}, 'EURUSD', 'BUY', {}, 1.1, 1.11, 1.09, {}, -1, -0.5, 100, {}, 0, '{}', "
                        "{})",
                        id, account, kind, ext, lots, profit, close_ms, comment, position));
    }
    std::vector<RuleProposalOutcome> get(RuleOutcomeKey key, std::optional<std::int64_t> account = std::nullopt) {
        auto r = rule_proposal_outcomes(shared(), key, account);
        EXPECT_TRUE(r) << r.error().message;
        return r ? *r : std::vector<RuleProposalOutcome>{};
    }
};

TEST_F(RuleOutcomesTest, Mt4RemaindersAndCoverage) {
    proposal(1, 6, 100, "0.3");
    trade(11, 6, "mt4_ticket", 100, 0.1, 20, 2000);
    run("INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES (100, 1.09, 50, 1, 6)");
    auto running = get(ProposalIds{{1}});
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].status, "running");  // an MT4 proposal is never incomplete
    trade(12, 6, "mt4_ticket", 101, 0.2, 40, 3000, "from #100");
    auto closed = get(ProposalIds{{1}});
    ASSERT_EQ(closed[0].legs.size(), 2u);
    EXPECT_EQ(closed[0].status, "closed");
    EXPECT_EQ(closed[0].legs[1].kind, "remainder");
    EXPECT_EQ(closed[0].net, 57.0);  // 20 + 40 - 2 x 1.5
    EXPECT_EQ(closed[0].r, 1.14);
    EXPECT_EQ(closed[0].r_source, "initial_risk");
    EXPECT_EQ(closed[0].swap, -2.0);
    EXPECT_EQ(closed[0].closed_ms, 3000);
    EXPECT_TRUE(get(RuleVersions{}).empty());
    EXPECT_EQ(get(RuleVersions{{9, 10}}).size(), 1u);
}

TEST_F(RuleOutcomesTest, Mt5PositionsTicketTextAndAccounts) {
    proposal(1, 5, 0, "1.0", "ticket #4711 filled at 1.1");
    trade(21, 5, "mt5_close", 5000, 0.5, 10, 2000, "", "4711");
    auto v = get(ProposalIds{{1}});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].ticket, 4711);
    EXPECT_EQ(v[0].status, "running");  // a position deal but no ticket leg
    run("UPDATE closed_trades SET position_id = 999 WHERE id = 21");
    trade(22, 5, "mt5_close", 4711, 0.5, 10, 3000);
    v = get(ProposalIds{{1}});
    EXPECT_EQ(v[0].status, "incomplete");
    EXPECT_EQ(v[0].closed_ms, 3000);
    EXPECT_FALSE(v[0].net);
    EXPECT_FALSE(v[0].r);

    proposal(2, std::nullopt, 5, "NULL");
    proposal(3, 77, 6, "NULL");  // an account that is not known: nothing matches
    v = get(ProposalIds{{2, 3}});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].status, "no_account");
    EXPECT_EQ(v[1].status, "running");
    EXPECT_EQ(get(ProposalIds{{1, 2, 3}}, 5).size(), 1u);  // an account filter leaves out proposals without one

    // No lots and a single ticket leg: closed with the leg's own R.
    proposal(4, 6, 300, "NULL");
    trade(31, 6, "mt4_ticket", 300, 0.1, 5, 4000);
    v = get(ProposalIds{{4}});
    EXPECT_EQ(v[0].status, "closed");
    EXPECT_EQ(v[0].r_source, "journal");
    EXPECT_TRUE(v[0].r);
    EXPECT_EQ(proposal_ticket(0, "ticket #12x"), 12);
    EXPECT_EQ(proposal_ticket(0, "Ticket #12"), 0);
}

}  // namespace
}  // namespace corvane::scorecard
