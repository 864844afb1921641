#include "agents/statement/mt5/builder.hpp"

#include <gtest/gtest.h>

namespace corvane::statement {
namespace {

constexpr std::int64_t kT0 = 1709546400000;  // 2024.03.04 10:00:00

DealRow deal(std::int64_t number, int minute, std::string type, double profit, std::string direction = "",
             double volume = 0, std::optional<std::int64_t> position = std::nullopt) {
    DealRow d;
    d.deal = number;
    d.time_ms = kT0 + minute * 60'000;
    d.type = std::move(type);
    d.direction = std::move(direction);
    d.symbol = d.is_trade() ? "EURUSD" : "";
    d.volume = volume;
    d.price = 1.1;
    d.position = position;
    d.profit = profit;
    d.location = "Deals, row " + std::to_string(number);
    return d;
}

ParsedStatement build(std::vector<DealRow> deals, std::optional<DealTotals> totals = std::nullopt,
                      SummaryPairs summary = {}, PositionsTable positions = {}) {
    Mt5BuildInput in;
    in.table.deals = std::move(deals);
    in.table.totals = totals;
    in.summary = std::move(summary);
    in.positions = std::move(positions);
    return mt5_deals_to_trades(std::move(in));
}

TEST(Mt5Builder, BalanceOperationsAndTypes) {
    ParsedStatement s = build({deal(1, 0, "balance", 1000), deal(2, 1, "balance", -250), deal(3, 2, "balance", 0),
                               deal(4, 3, "transfer", 5), deal(5, 4, "buy canceled", 0), deal(6, 5, "credit", 10),
                               deal(7, 6, "agent commission monthly", -1), deal(8, 7, "interest rate", 2),
                               deal(9, 8, "correction", 3), deal(10, 9, "dividend franked", 4),
                               deal(11, 10, "bonus", 6)});
    std::vector<std::string> kinds;
    for (const auto& c : s.cash_flows) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"deposit", "withdrawal", "deposit", "credit", "fee", "interest",
                                               "adjustment", "other", "bonus"}));
    ASSERT_EQ(s.row_outcomes.size(), 2u);
    EXPECT_EQ(s.row_outcomes[0].message, "deal #4: the type \"transfer\" isn't a trade or a known balance operation");
    EXPECT_EQ(s.row_outcomes[0].status, "rejected");
    EXPECT_EQ(s.row_outcomes[1].message, "deal #5: a cancelled deal, not a trade");
    EXPECT_EQ(s.row_outcomes[1].status, "skipped");
    EXPECT_TRUE(s.trades.empty());
    EXPECT_EQ(s.period_from_ms, kT0);
    EXPECT_EQ(s.period_to_ms, kT0 + 10 * 60'000);
    EXPECT_EQ(s.notes.front(),
              "The report doesn't state its period: its coverage is taken from its first to its last deal.");
    EXPECT_EQ(s.parser, "mt5_html@1");
}

TEST(Mt5Builder, ProfitTotalNotesAndTheOneCentTolerance) {
    std::vector<DealRow> deals = {deal(1, 0, "balance", 1000), deal(2, 1, "buy", 0, "in", 1, 10),
                                  deal(3, 2, "sell", 50, "out", 1, 10)};
    auto profit_check = [&](double stated) {
        ParsedStatement s = build(deals, DealTotals{0, 0, 0, stated});
        for (const auto& c : s.checks)
            if (c.name == "Profit column total") return c;
        return ReconciliationCheck{};
    };
    ReconciliationCheck trades_only = profit_check(50);
    EXPECT_EQ(trades_only.note, "the trades' deals");
    EXPECT_TRUE(trades_only.ok);
    ReconciliationCheck neither = profit_check(60);
    EXPECT_EQ(neither.note, "every deal, balance operations included");
    EXPECT_FALSE(neither.ok);
    EXPECT_TRUE(profit_check(1050.01).ok);
    EXPECT_FALSE(profit_check(1050.02).ok);
}

TEST(Mt5Builder, PositionsSummaryBalanceAndNotes) {
    std::vector<DealRow> deals = {deal(1, 0, "buy", 0, "in", 1, 10),  deal(2, 1, "sell", 40, "out", 1, 10),
                                  deal(3, 2, "buy", 0, "in", 1, 20),  deal(4, 3, "sell", 5, "out", 0.5, 20),
                                  deal(5, 4, "buy", 0, "in", 1, 30),  deal(6, 5, "buy", 0, "in", 1, 40),
                                  deal(7, 6, "sell", 1, "out", 0.2, 40)};
    deals[1].fee = -1;
    deals[3].fee = -2;
    deals[1].balance = 1040;
    deals[3].balance = 1045;
    PositionsTable table;
    table[10] = PositionsRow{kT0 + 60'000, true, 1.01, std::nullopt, std::nullopt, 40};  // volume off by 0.01
    SummaryPairs summary = {{"TOTAL NET PROFIT", 43}, {"Total Net Profit (USD)", 1}, {"Balance", 999},
                            {"Credit Facility", 0}};
    ParsedStatement s = build(deals, std::nullopt, summary, table);
    ASSERT_EQ(s.checks.size(), 4u);
    EXPECT_EQ(s.checks[0].name, "Positions table profit (positions found in the deals)");
    EXPECT_FALSE(s.checks[0].ok);
    EXPECT_EQ(s.checks[0].note, "1 position differ from their deals");
    EXPECT_EQ(s.checks[1].name, "Total Net Profit (summary)");
    EXPECT_DOUBLE_EQ(s.checks[1].computed, 43);  // 46 profit - 3 fees
    EXPECT_EQ(s.checks[3].name, "Balance (summary) against the last deal's balance");
    EXPECT_DOUBLE_EQ(s.checks[3].computed, 1045);
    EXPECT_EQ(s.stated_balance, 1045.0);  // the latest deal's, whatever the Summary says
    EXPECT_EQ(s.notes[1],
              "3 positions are still open at the end of the statement: their partial closes are imported by deal; "
              "the rest comes with a later statement or MetaTrader's sync.");
    EXPECT_EQ(s.notes[2],
              "2 trades have MetaTrader fees: they are totalled here but, as in MetaTrader's sync, not part of the "
              "journal's net.");

    // No deal states a balance: the Summary's becomes the stated balance, without a check.
    ParsedStatement from_summary = build({deal(1, 0, "balance", 5)}, std::nullopt, {{"balance", 77}});
    EXPECT_EQ(from_summary.stated_balance, 77.0);
    EXPECT_TRUE(from_summary.checks.empty());
}

}  // namespace
}  // namespace corvane::statement
