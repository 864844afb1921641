#include "agents/backtest/typical_spread.hpp"

#include <gtest/gtest.h>

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

TEST(TypicalSpread, ClassTable) {
    struct Case {
        std::string key;
        std::optional<std::uint32_t> digits;
        double points;
        std::string source;
        std::string basis;
    } cases[] = {
        {"EURUSD", 5, 15, "class", "a typical retail spread for a major (1.5 pips)"},
        {"EURUSD", 4, 1.5, "class", "a typical retail spread for a major (1.5 pips)"},
        {"EURUSD", std::nullopt, 15, "class", "a typical retail spread for a major (1.5 pips)"},
        {"USDJPY", 3, 15, "class", "a typical retail spread for a major (1.5 pips)"},
        {"USDJPY", 2, 1.5, "class", "a typical retail spread for a major (1.5 pips)"},
        {"EURGBP", 5, 30, "class", "a typical retail spread for a cross or minor pair (3 pips)"},
        {"XAUUSD", 2, 30, "class", "a typical retail spread for gold (0.3 in price)"},
        {"XAGUSD", 3, 30, "class", "a typical retail spread for silver (0.03 in price)"},
        {"XAUUSD", std::nullopt, 15, "flat", "no typical spread known for this market: set your broker's"},
        {"US500", 1, 20, "class", "a typical retail spread for an index CFD (2 index points)"},
        {"USOIL", 2, 4, "class", "a typical retail spread for oil (0.04 in price)"},
        {"AAPL", 2, 15, "flat", "no typical spread known for this market: set your broker's"},
    };
    for (const auto& c : cases) {
        auto s = class_spread(c.key, c.digits);
        EXPECT_EQ(s.points, c.points) << c.key;
        EXPECT_EQ(s.source, c.source) << c.key;
        EXPECT_EQ(s.basis, c.basis) << c.key;
    }
}

class TypicalSpreadDb : public records::testing::HistoryDbTest {};

TEST_F(TypicalSpreadDb, BrokerQuotesThenDigitsOfTheSeries) {
    const std::int64_t now = 1'780'000'000'000;
    std::vector<market::Bar> bars{{"2024.01.02 00:00", 2000, 2001, 1999, 2000.5, 1}};
    ASSERT_TRUE(market::store_bars(shared(), "XAUUSD", "H1", 2, "MetaTrader", bars, 1).has_value());
    auto s = typical_spread(shared(), " xauusd ", now);
    EXPECT_EQ(s.points, 30);
    EXPECT_EQ(s.source, "class");
    for (int i = 0; i < 19; ++i) exec_quality::record_spread_sample(shared(), "XAUUSD", now, 12.34);
    EXPECT_EQ(typical_spread(shared(), "XAUUSD", now).source, "class");
    exec_quality::record_spread_sample(shared(), "XAUUSD", now, 12.34);
    s = typical_spread(shared(), "XAUUSD", now);
    EXPECT_EQ(s.points, 12.3);
    EXPECT_EQ(s.source, "broker");
    EXPECT_EQ(s.basis, "typical of 20 quotes your broker gave");
    EXPECT_EQ(typical_spread_json(s), R"({"points":12.3,"source":"broker","basis":"typical of 20 quotes your broker gave"})");
}

}  // namespace
}  // namespace corvane::backtest
