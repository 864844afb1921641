#include "agents/desk/managed_trades.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::desk {
namespace {

class ManagedTradesTest : public records::testing::HistoryDbTest {};

TEST_F(ManagedTradesTest, FirstStopIsKept) {
    // A sell opened at 1.2000 with its stop at 1.2050: 1 R is 0.0050.
    EXPECT_TRUE(remember_managed_trade(shared(), 2, 501, 1.2000, 1.2050, 10));
    EXPECT_NEAR(managed_initial_risk(shared(), 501).value_or(0), 0.0050, 1e-12);
    // The stop moved since: the first values stay.
    EXPECT_TRUE(remember_managed_trade(shared(), 2, 501, 1.2000, 1.2000, 20));
    EXPECT_NEAR(managed_initial_risk(shared(), 501).value_or(0), 0.0050, 1e-12);
    auto g = shared().lock();
    EXPECT_EQ(g->query_int("SELECT first_seen_ms FROM managed_trades WHERE ticket = 501")->value_or(0), 10);
}

TEST_F(ManagedTradesTest, NothingToMeasureWithoutAStop) {
    EXPECT_FALSE(remember_managed_trade(shared(), std::nullopt, 7, 1.1, 1.1, 1));  // stop at the open price
    EXPECT_FALSE(remember_managed_trade(shared(), std::nullopt, 7, 1.1, 0, 1));
    EXPECT_FALSE(managed_initial_risk(shared(), 7).has_value());
}

TEST(TicketFromComment, Cases) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"partial close from #123456", 123456},
        {"from #12x", 12},
        {"from #", std::nullopt},
        {"from #abc", std::nullopt},
        {"qz-abc", std::nullopt},
        {"from #99999999999999999999", std::nullopt},
        {"from #1 from #2", 1},
    };
    for (const auto& [comment, want] : cases) EXPECT_EQ(ticket_from_comment(comment), want) << comment;
}

TEST_F(ManagedTradesTest, ManagerKept) {
    EXPECT_FALSE(manager_kept(shared()).has_value());
    run("INSERT INTO app_kv (k, v) VALUES ('manager_kept', '{}')");
    EXPECT_EQ(manager_kept(shared()), ManagerKept{});
    run("UPDATE app_kv SET v = '{\"rule_tickets\":[4,5],\"desk\":{\"magic\":7},\"other\":1}' WHERE k = 'manager_kept'");
    auto kept = manager_kept(shared());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->rule_tickets, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(kept->desk.magic, 7);
    EXPECT_EQ(kept->desk.scan_minutes, 60u);
    EXPECT_FALSE(read_manager_kept("not json").has_value());
    EXPECT_FALSE(read_manager_kept(R"({"desk_tickets":[1],"desk_tickets":[2]})").has_value());
}

}  // namespace
}  // namespace corvane::desk
