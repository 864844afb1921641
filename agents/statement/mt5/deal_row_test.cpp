#include "agents/statement/mt5/deal_row.hpp"

#include <gtest/gtest.h>

namespace corvane::statement {
namespace {

using Kind = DealRowResult::Kind;

const std::vector<std::string_view> kTitles = {"Time",  "Deal",       "Symbol", "Type", "Direction", "Volume",
                                               "Price", "Order",      "Commission", "Fee", "Swap",  "Profit",
                                               "Balance", "Comment", "Position"};

DealRowResult row(std::vector<std::string_view> cells, char mark = '.') {
    static const ColumnMap map = build_column_map(kTitles);
    return read_deal_row(map, cells, mark, "Deals, row 1");
}

TEST(DealRow, Outcomes) {
    struct Case {
        std::vector<std::string_view> cells;
        Kind kind;
        std::string message;
    };
    const std::string long_text(100, 'x');
    const Case cases[] = {
        {{"", "", "", "", "", "", "", "", "-12.5"}, Kind::totals, ""},
        {{"2024.03.04 10:00:00", "", "", "", "", "", "", "", "-12.5"}, Kind::rejected,
         "\"2024.03.04 10:00:00 -12.5\" isn't a deal"},
        {{" ", "  ", "\t"}, Kind::empty, ""},
        {{"", "", long_text}, Kind::rejected, "\"" + std::string(80, 'x') + "\" isn't a deal"},
        {{"2024.03.04 10:00:00", "-"}, Kind::rejected, "the deal number \"-\" isn't a number"},
        {{"2024.03.04 10:00:00", "1 2"}, Kind::rejected, "the deal number \"1 2\" isn't a number"},
        {{"2024.03.04 10:00:00", "1.0"}, Kind::rejected, "the deal number \"1.0\" isn't a number"},
        {{"04.03.2024 10:00", "7"}, Kind::rejected, "deal #7: the time \"04.03.2024 10:00\" isn't a date and time"},
        {{"2024.03.04 10:00:00", "7", "EURUSD", "buy", "Out-In", "1", "1.1"}, Kind::rejected,
         "deal #7: the direction \"outin\" isn't in, out, in/out or out by"},
        {{"2024.03.04 10:00:00", "7", "EURUSD", "buy", "in", "", "1.1"}, Kind::rejected,
         "deal #7: the volume \"\" isn't a number with a decimal point"},
        {{"2024.03.04 10:00:00", "7", "EURUSD", "buy", "in", "1", "1.1.1"}, Kind::rejected,
         "deal #7: the price \"1.1.1\" isn't a number with a decimal point"},
        {{"2024.03.04 10:00:00", "7", "EURUSD", "buy", "in", "1", "x"}, Kind::rejected,
         "deal #7: the price \"x\" isn't a number with a decimal comma"},
        {{"2024.03.04 10:00:00", "7", "", "balance", "", "", "", "", "", "", "", ""}, Kind::rejected,
         "deal #7: the profit \"\" isn't a number with a decimal point"},
        {{"2024.03.04 10:00:00", "7", "", "balance", "", "", "", "", "x"}, Kind::rejected,
         "deal #7: the commission \"x\" isn't a number with a decimal point"},
    };
    for (const auto& c : cases) {
        char mark = c.message.ends_with("comma") ? ',' : '.';
        auto r = row(c.cells, mark);
        EXPECT_EQ(r.kind, c.kind) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
    auto totals = row({"", "", "", "", "", "", "", "", "-12.5"});
    EXPECT_DOUBLE_EQ(totals.totals.commission, -12.5);
    EXPECT_DOUBLE_EQ(totals.totals.profit, 0);
}

TEST(DealRow, ReadsADeal) {
    auto r = row({"2024.03.04 10:15:30", "+42", "eurusd.m", "Buy", "In/Out", "1 000.5", "1.08523", "0", "-3.5", "",
                  "(1.25)", "", "x", "my comment ", "0"});
    ASSERT_EQ(r.kind, Kind::deal) << r.message;
    const DealRow& d = r.deal;
    EXPECT_EQ(d.deal, 42);
    EXPECT_EQ(d.time_ms, 1709547330000);
    EXPECT_EQ(d.type, "buy");
    EXPECT_TRUE(d.is_trade());
    EXPECT_EQ(d.direction, "inout");
    EXPECT_EQ(d.symbol, "EURUSD.M");
    EXPECT_DOUBLE_EQ(d.volume, 1000.5);
    EXPECT_DOUBLE_EQ(d.price, 1.08523);
    EXPECT_EQ(d.order, 0);
    EXPECT_FALSE(d.position);
    EXPECT_DOUBLE_EQ(d.commission, -3.5);
    EXPECT_DOUBLE_EQ(d.swap, -1.25);
    EXPECT_DOUBLE_EQ(d.profit, 0);  // a trade deal's empty profit reads 0
    EXPECT_FALSE(d.balance);        // unreadable: left out, the row stays
    EXPECT_EQ(d.comment, "my comment");
    EXPECT_EQ(d.location, "Deals, row 1");

    auto balance = row({"2024.03.04 10:00:00", "7", "", "balance", "", "", "", "-5", "", "", "", "1 000.00", "1 000.00",
                        "deposit", "12"});
    ASSERT_EQ(balance.kind, Kind::deal);
    EXPECT_EQ(balance.deal.volume, 0);
    EXPECT_EQ(balance.deal.order, 0);
    EXPECT_EQ(balance.deal.position, 12);
    EXPECT_EQ(balance.deal.balance, 1000.0);
}

}  // namespace
}  // namespace corvane::statement
