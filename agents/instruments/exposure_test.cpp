#include "agents/instruments/exposure.hpp"

#include <gtest/gtest.h>

namespace corvane::instruments {
namespace {

TEST(Exposure, Legs) {
    using V = std::vector<Leg>;
    struct Case {
        const char* symbol;
        const char* side;
        V want;
    };
    const Case cases[] = {
        {"XAUUSD", "Buy", {{"XAU", 1}, {"USD", -1}}},  {"XAUEUR", "sell", {{"XAU", -1}, {"EUR", 1}}},
        {"GOLD", "buy", {}},                           {"XNGUSD", "buy", {{"GAS", 1}, {"USD", -1}}},
        {"USOIL", "buy", {{"OIL", 1}, {"USD", -1}}},   {"GER40", "buy", {}},
        {"EURUSD.m", "buy", {{"EUR", 1}, {"USD", -1}}}, {"XTIEUR", "sell", {{"OIL", -1}, {"EUR", 1}}},
        {"XAG", "buy", {{"XAG", 1}, {"USD", -1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol_legs(c.symbol, c.side), c.want) << c.symbol;
}

TEST(Exposure, CapRefusal) {
    const std::vector<OpenPosition> open = {{"EURUSD", "buy"}, {"GBPUSD", "BUY"}};
    EXPECT_EQ(currency_cap_refusal("AUDUSD", "buy", open, 2),
              "not opened: it would be the 3rd position short USD: long EURUSD, long GBPUSD already; the trend desk "
              "keeps it to 2 leaning the same way on one currency");
    EXPECT_FALSE(currency_cap_refusal("USDJPY", "buy", open, 2));
    EXPECT_FALSE(currency_cap_refusal("AUDUSD", "buy", open, 3));
    EXPECT_FALSE(currency_cap_refusal("AUDUSD", "buy", open, 0));
    EXPECT_EQ(currency_cap_refusal("EURJPY", "buy", open, 1),
              "not opened: it would be the 2nd position long EUR: long EURUSD already; the trend desk keeps it to 1 "
              "leaning the same way on one currency");
}

TEST(Exposure, Ordinals) {
    const std::pair<std::uint64_t, const char*> cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                           {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                           {22, "22nd"}, {23, "23rd"}, {111, "111th"}};
    for (auto [n, want] : cases) EXPECT_EQ(ordinal(n), want);
}

}  // namespace
}  // namespace corvane::instruments
