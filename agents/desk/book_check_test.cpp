#include "agents/desk/book_check.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::desk {
namespace {

TEST(BookCheck, HeaderAlone) {
    EXPECT_EQ(book_check_text({}), "Book check (code, no AI): 0 open position(s); open risk unknown.");
}

TEST(BookCheck, FullText) {
    CheckupReport r;
    r.heat_pct = 1.25;
    r.unstopped = 2;
    r.exposure = {{"USD", -3}, {"AUD", 1}, {"EUR", 2}, {"Indices", 1}};
    r.notes = {"open risk above the cap"};
    CheckupPosition a;
    a.ticket = 11;
    a.side = "BUY";
    a.symbol = "EURUSD";
    a.lots = 0.1;
    a.open = 1.085;
    a.sl = 1.08;
    a.price = 1.0875;
    a.profit = 12.5;
    a.r = 0.5;
    a.risk_pct = 0.46;
    a.score = 0;
    a.score_label = "neutral";
    a.hours_open = 5.6;
    a.notes = {"past half a stop"};
    CheckupPosition b;
    b.ticket = 12;
    b.side = "SELL";
    b.symbol = "US30";
    b.lots = 2;
    b.open = 40000;
    b.price = 40100;
    b.profit = -3;
    r.positions = {a, b};
    EXPECT_EQ(book_check_text(r),
              "Book check (code, no AI): 2 open position(s); open risk 1.2% of equity plus 2 without a stop.\n"
              "Net exposure: long AUD x1, long EUR x2, long Indices x1, short USD x3.\n"
              "! open risk above the cap\n"
              "#11 BUY EURUSD 0.1 lots @ 1.085 SL 1.08 TP none now 1.0875 P/L +12.50 (+0.50R), risk 0.5%, score +0 "
              "neutral, open 6h\n"
              "   - past half a stop\n"
              "#12 SELL US30 2 lots @ 40000 SL none TP none now 40100 P/L -3.00");
    auto json = parse_json(checkup_json(r));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->size(), 8u);
    EXPECT_EQ((*json)["positions"][0].size(), 19u);
    EXPECT_TRUE(checkup_json(r).starts_with(R"({"at_ms":0,"equity":null,"positions":[{"ticket":11,"symbol":"EURUSD")"));
}

TEST(CurrencyLegs, Cases) {
    using L = std::vector<Leg>;
    EXPECT_EQ(currency_legs("EURUSD", "buy"), (L{{"EUR", 1}, {"USD", -1}}));
    EXPECT_EQ(currency_legs("EURUSD", "BuY"), (L{{"EUR", 1}, {"USD", -1}}));
    EXPECT_EQ(currency_legs("EURUSD", "buy "), (L{{"EUR", -1}, {"USD", 1}}));  // anything else sells
    EXPECT_EQ(currency_legs("XAUUSD", "buy"), (L{{"Metals", 1}, {"USD", -1}}));
    EXPECT_EQ(currency_legs("NOSUCH", "sell"), L{});

    // A long index priced in dollars beside a long EURUSD: the index's currency counts only for the cap.
    CheckupReport r;
    CheckupPosition idx;
    idx.symbol = "US30";
    idx.side = "BUY";
    CheckupPosition eu;
    eu.symbol = "EURUSD";
    eu.side = "BUY";
    r.positions = {idx, eu};
    rebuild_exposure(r);
    const auto idx_legs = currency_legs("US30", "BUY");
    ASSERT_FALSE(idx_legs.empty());
    EXPECT_EQ(idx_legs.front(), (Leg{"Indices", 1}));
    EXPECT_EQ(r.exposure, (std::map<std::string, std::int32_t>{{"EUR", 1}, {"Indices", 1}, {"USD", -1}}));
    EXPECT_EQ(r.cap_exposure.count("Indices"), 1u);
}

}  // namespace
}  // namespace corvane::desk
