#include "agents/exec_quality/exec_index.hpp"

#include <gtest/gtest.h>

#include "agents/exec_quality/measures.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

class ExecIndexDb : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, currency, name, origin, created_ms) VALUES "
            "(7, 'MT5', 'Demo', '12345', 'usd ', 'Main', 'bridge', 10), "
            "(9, 'MT4', 'Live', ' 12345 ', '', '', 'bridge', 20)");
    }
    void fill(std::int64_t ticket, std::optional<std::int64_t> account, double expected, double price, double slip,
              std::optional<double> spread) {
        run(fmt::format("INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, "
                        "spread_points, account_id) VALUES ({}, 1, 'EURUSD', 'BUY', {}, {}, {}, {}, {})",
                        ticket, expected, price, slip, spread ? fmt::format("{}", *spread) : "NULL",
                        account ? fmt::format("{}", *account) : "NULL"));
    }
    void proposal(std::int64_t id, std::int64_t ticket, std::string_view result, std::string_view status,
                  std::string_view side, std::optional<double> fill_price, double entry, std::string_view model) {
        run(fmt::format("INSERT INTO proposals (id, created_at, kind, symbol, side, ticket, confidence, rationale, "
                        "expires_at, status, result, fill_price, entry_price, model, shortfall_points) VALUES ({}, 1, "
                        "'open', 'EURUSD', '{}', {}, 'high', '', 0, '{}', '{}', {}, {}, '{}', 10.0)",
                        id, side, ticket, status, result, fill_price ? fmt::format("{}", *fill_price) : "NULL", entry,
                        model));
    }
};

TEST_F(ExecIndexDb, EmptyDatabaseHasOnlyTheAccounts) {
    auto ix = load_exec_index(shared());
    EXPECT_TRUE(ix.fills_by_ticket.empty());
    EXPECT_TRUE(ix.proposal_fills_by_ticket.empty());
    EXPECT_TRUE(ix.proposal_models.empty());
    EXPECT_TRUE(ix.piece_open_tickets.empty());
    EXPECT_TRUE(ix.rule_points.empty());
    EXPECT_TRUE(ix.symbol_digits.empty());
    EXPECT_TRUE(ix.spread_averages.empty());
    EXPECT_TRUE(ix.intents_by_command.empty());
    EXPECT_TRUE(ix.exit_requests_by_ticket.empty());
    EXPECT_TRUE(ix.trade_positions.empty());
    EXPECT_FALSE(ix.read_error.has_value());
    ASSERT_EQ(ix.account_names.size(), 3u);
    EXPECT_EQ(ix.account_names.at(7), (std::pair<std::string, std::string>{"Main", "USD"}));
    EXPECT_EQ(ix.account_names.at(9).second, "");
    // Logins are trimmed: both accounts under 12345, in listing order.
    EXPECT_EQ(ix.accounts_by_login.at("12345"), (std::vector<std::int64_t>{7, 9}));

    EXPECT_EQ(account_display_name(ix.account_names, std::nullopt), "Not recorded");
    EXPECT_EQ(account_display_name(ix.account_names, 1), "Earlier history (no account)");
    EXPECT_EQ(account_display_name(ix.account_names, 7), "Main");
    EXPECT_EQ(account_display_name(ix.account_names, 42), "Account #42");
}

TEST_F(ExecIndexDb, ProposalsFillsSpreadsAndPositions) {
    proposal(1, 0, "ticket #123 (filled)", "executed", "BUY", std::nullopt, 0, "gpt");
    proposal(2, 0, "Filled, ticket #124", "executed", "SELL", 1.1010, 1.1000, "m2");
    proposal(3, 55, "", "executed", "SELL", 1.1010, 1.1000, "");
    proposal(4, 56, "", "executed", "BUY", 1.1010, 0, "");
    proposal(5, 0, "", "pending", "BUY", std::nullopt, 0, "later");
    fill(55, 7, 1.1000, 1.1002, 2.0, 1.4);
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES "
        "('eurusd', 9, 2, 4.0, 3.0, 1), ('EURUSD', 9, 4, 4.0, 3.0, 1), ('GBPUSD', 9, 0, 0, 0, 1)");
    run("INSERT INTO bar_series (symbol, tf, digits, updated_at) VALUES ('eurusd', 'H1', 5, 1), ('EURUSD', 'M1', 4, 1)");
    run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, "
        "profit, open_ms, close_ms, seen_ms, position_id) VALUES (300, 7, 'mt5_close', 77, 'EURUSD', 'BUY', 1, 1, 1, 0, "
        "1, 2, 3, 9001), (301, 7, 'mt5_close', 78, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 2, 3, NULL)");

    auto ix = load_exec_index(shared());
    EXPECT_EQ(ix.proposal_fills_by_ticket.count(123), 1u);
    EXPECT_EQ(ix.proposal_fills_by_ticket.count(124), 0u);
    EXPECT_EQ(ix.proposal_models, (std::map<std::int64_t, std::string>{{1, "gpt"}, {2, "m2"}, {3, ""}, {4, ""}, {5, "later"}}));
    ASSERT_EQ(ix.proposal_fills_by_ticket.at(55).size(), 1u);
    EXPECT_NEAR(*ix.proposal_fills_by_ticket.at(55)[0].fill_vs_entry, -0.0010, 1e-12);
    EXPECT_FALSE(ix.proposal_fills_by_ticket.at(56)[0].fill_vs_entry.has_value());
    EXPECT_FALSE(ix.proposal_fills_by_ticket.at(123)[0].fill_vs_entry.has_value());
    ASSERT_EQ(ix.fills_by_ticket.at(55).size(), 1u);
    EXPECT_EQ(ix.fills_by_ticket.at(55)[0].account_id, 7);
    EXPECT_NEAR(ix.fills_by_ticket.at(55)[0].price_offset, 0.0002, 1e-12);
    // eurusd and EURUSD share one key; the row read last stays; n 0 rows are not read.
    ASSERT_EQ(ix.spread_averages.size(), 1u);
    EXPECT_EQ(ix.spread_averages.begin()->first, (std::pair<std::string, std::int64_t>{"EURUSD", 9}));
    EXPECT_EQ(ix.symbol_digits, (std::map<std::string, std::int64_t>{{"EURUSD", 5}}));
    EXPECT_EQ(ix.trade_positions, (std::map<std::int64_t, std::int64_t>{{300, 9001}}));
}

TEST_F(ExecIndexDb, MissingExitTableLeavesTheOtherMaps) {
    fill(55, std::nullopt, 1.1, 1.1, 0, std::nullopt);
    run("DROP TABLE exit_requests");
    auto ix = load_exec_index(shared());
    EXPECT_EQ(ix.fills_by_ticket.size(), 1u);
    EXPECT_FALSE(ix.read_error.has_value());
}

TEST_F(ExecIndexDb, UnreadableValueEmptiesTheRecordMapsAndSaysSo) {
    proposal(3, 55, "", "executed", "SELL", 1.1010, 1.1000, "");
    run("INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points) VALUES "
        "(55, 1, 'EURUSD', 'BUY', 1.1, 1.1, 'lots')");
    auto ix = load_exec_index(shared());
    EXPECT_TRUE(ix.fills_by_ticket.empty());
    EXPECT_TRUE(ix.proposal_fills_by_ticket.empty());
    EXPECT_TRUE(ix.proposal_models.empty());
    ASSERT_TRUE(ix.read_error.has_value());
    EXPECT_EQ(ix.account_names.size(), 3u);
}

// Point sizes and money per point.
performance::TradeRow trade(std::string side, double open, double close, double profit, std::int64_t ticket = 55) {
    performance::TradeRow t;
    t.id = 300;
    t.account_id = 7;
    t.ticket = ticket;
    t.symbol = "EURUSD";
    t.side = std::move(side);
    t.open_price = open;
    t.close_price = close;
    t.profit = profit;
    return t;
}

TEST(TradePointValue, SourcesAndMoneyConditions) {
    ExecIndex ix;
    // Nothing known.
    EXPECT_FALSE(trade_point_value(trade("BUY", 1.1, 1.101, 10), ix).point.has_value());
    // From the fill: offset 0.0002 over 2 points.
    ix.fills_by_ticket[55].push_back(FillRow{7, std::nullopt, 2.0, 0.0002});
    auto v = trade_point_value(trade("BUY", 1.1000, 1.1010, 10), ix);
    ASSERT_TRUE(v.point.has_value());
    EXPECT_DOUBLE_EQ(*v.point, 0.0001);
    EXPECT_NEAR(*v.money_per_point, 1.0, 1e-9);
    // A slip below half a point says nothing; the proposal then gives it.
    ix.fills_by_ticket[55][0].slip_points = 0.4;
    EXPECT_FALSE(trade_point_value(trade("BUY", 1.1, 1.101, 10), ix).point.has_value());
    ix.proposal_fills_by_ticket[55].push_back(ProposalFill{std::nullopt, std::nullopt, std::nullopt, 3.0, 0.03, ""});
    EXPECT_DOUBLE_EQ(*trade_point_value(trade("BUY", 1.1, 1.101, 10), ix).point, 0.01);
    // Digits beat the fills; the rule trade's point beats the digits.
    ix.symbol_digits["EURUSD"] = 5;
    EXPECT_DOUBLE_EQ(*trade_point_value(trade("BUY", 1.1, 1.101, 10), ix).point, 0.00001);
    ix.rule_points[55] = 0.0001;
    EXPECT_DOUBLE_EQ(*trade_point_value(trade("BUY", 1.1, 1.101, 10), ix).point, 0.0001);

    // Money per point: a move of 1.5 points says nothing; profit against the move says nothing.
    EXPECT_FALSE(trade_point_value(trade("BUY", 1.10000, 1.10015, 1.5), ix).money_per_point.has_value());
    EXPECT_FALSE(trade_point_value(trade("BUY", 1.1000, 1.1010, -3), ix).money_per_point.has_value());
    EXPECT_FALSE(trade_point_value(trade("BUY", 1.1000, 1.1010, 0), ix).money_per_point.has_value());
    // A SELL that went down 10 points for 25 money: 2.5 a point.
    EXPECT_NEAR(*trade_point_value(trade("SELL", 1.1010, 1.1000, 25), ix).money_per_point, 2.5, 1e-9);
}

TEST(EstimatedSpread, NeedsThreeSamples) {
    std::map<std::pair<std::string, std::int64_t>, SpreadAverage> avg;
    constexpr std::int64_t kMondayNine = 1'704'067'200'000 + 9 * 3'600'000;
    avg[{"EURUSD", 9}] = SpreadAverage{2, 1.5};
    EXPECT_FALSE(estimated_spread(avg, "eurusd", kMondayNine).has_value());
    avg[{"EURUSD", 9}] = SpreadAverage{3, 1.5};
    EXPECT_EQ(estimated_spread(avg, " eurusd ", kMondayNine), 1.5);
    EXPECT_FALSE(estimated_spread(avg, "EURUSD", kMondayNine + 3'600'000).has_value());
}

}  // namespace
}  // namespace corvane::exec_quality
