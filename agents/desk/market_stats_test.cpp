#include "agents/desk/market_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/brief/technicals.hpp"

namespace corvane::desk {
namespace {

brief::SymbolTechnicals tech(std::string symbol, std::vector<double> closes) {
    brief::SymbolTechnicals t;
    t.symbol = std::move(symbol);
    t.closes_d1 = std::move(closes);
    return t;
}

std::vector<double> wave(std::size_t n) {
    std::vector<double> c;
    for (std::size_t i = 0; i < n; ++i) c.push_back(1 + 0.01 * std::sin(static_cast<double>(i) * 0.9));
    return c;
}

TEST(MarketStats, StrengthFromPairs) {
    auto s = market_stats({tech("eurusd.pro", {100, 100, 100, 100, 100, 101, 102.01}),
                           tech("NZDAUD", {1, 1, 1, 1, 1, 1}),  // flat: equal averages keep A-Z order
                           tech("BTCUSD", {1, 2, 3, 4, 5, 6, 7}), tech("#EURUSD", {1, 2, 3, 4, 5, 6, 7}),
                           tech("GBPJPY", {1, 2, 3, 4, 5})});  // five closes: nothing
    ASSERT_EQ(s.strength.size(), 4u);
    EXPECT_EQ(s.strength[0], (Strength{"EUR", 1.0, 2.01, 1}));
    EXPECT_EQ(s.strength[1].currency, "AUD");
    EXPECT_EQ(s.strength[2].currency, "NZD");
    EXPECT_EQ(s.strength[3], (Strength{"USD", -1.0, -2.01, 1}));
    EXPECT_TRUE(s.symbols.empty());
    EXPECT_EQ(market_stats_text(s), "Currency strength (avg % vs. watchlist peers, 1d / 5d): EUR +1.00/+2.01, AUD "
                                    "+0.00/+0.00, NZD +0.00/+0.00, USD -1.00/-2.01\n");
    EXPECT_TRUE(to_json(market_stats_value(s))
                    .starts_with(R"({"correlation":[],"strength":[{"change_1d_pct":1.0,"change_5d_pct":2.01,"currency":"EUR","pairs":1},)"))
        << to_json(market_stats_value(s));
}

TEST(MarketStats, Correlation) {
    auto up = wave(22);
    std::vector<double> inverse;
    for (double c : up) inverse.push_back(1 / c);
    auto s = market_stats({tech("US30", up), tech("SHORT", wave(21)), tech("INV", inverse),
                           tech("FLAT", std::vector<double>(30, 5.0))});
    EXPECT_EQ(s.symbols, (std::vector<std::string>{"US30", "INV", "FLAT"}));
    ASSERT_EQ(s.correlation.size(), 3u);
    EXPECT_EQ(s.correlation[0][0], 1.0);
    EXPECT_EQ(s.correlation[0][1], -1.0);
    EXPECT_EQ(s.correlation[1][0], -1.0);
    EXPECT_FALSE(s.correlation[2][2].has_value());  // no variance, not even with itself
    EXPECT_FALSE(s.correlation[0][2].has_value());
    EXPECT_EQ(market_stats_text(s), "Highly correlated (60d daily returns): US30/INV -1.00\n");

    // The 0.7 line is inclusive either way; -0.69 is not listed.
    MarketStats m;
    m.symbols = {"A", "B", "C"};
    m.correlation = {{1.0, 0.7, -0.69}, {0.7, 1.0, -0.7}, {-0.69, -0.7, 1.0}};
    EXPECT_EQ(market_stats_text(m), "Highly correlated (60d daily returns): A/B +0.70, B/C -0.70\n");
    EXPECT_EQ(market_stats_text(market_stats({})), "");
}

}  // namespace
}  // namespace corvane::desk
