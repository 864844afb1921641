#include "agents/trading_day/positions.hpp"

#include <gtest/gtest.h>

namespace corvane::trading_day {
namespace {

DayContext day_2024_03_15() { return broker_clock_notes(*parse_day("2024-03-15"), 0, 0); }

TEST(PositionRows, ReadingAndPlacing) {
    const PositionFields base{{"TYPE", "buy"},   {"TICKET", "123"},    {"TIME", "2024.03.15 14:30:00"},
                              {"SYMBOL", "eurusd"}, {"LOTS", "0.10"}, {"PROFIT", "12.5"},
                              {"SWAP", "-0.375"}, {"EXTRA", "x"}};
    auto rows = parse_position_rows({base}, day_2024_03_15());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].side, "BUY");
    EXPECT_EQ(rows[0].symbol, "EURUSD");
    EXPECT_EQ(rows[0].ticket, 123);
    EXPECT_EQ(rows[0].lots, 0.1);
    EXPECT_EQ(rows[0].net, 12.13);
    EXPECT_TRUE(rows[0].in_day);
    EXPECT_FALSE(rows[0].before_day);
    EXPECT_EQ(rows[0].time_ms, (*parse_day("2024-03-15") * 86'400 + 14 * 3600 + 30 * 60) * 1000);

    auto with = [&](const char* key, std::optional<std::string> value) {
        auto p = base;
        if (value)
            p[key] = *value;
        else
            p.erase(key);
        return parse_position_rows({p}, day_2024_03_15());
    };
    EXPECT_TRUE(with("TIME", "2024.03.14 23:59:59").at(0).before_day);
    auto after = with("TIME", "2024.03.16 00:00:00").at(0);
    EXPECT_FALSE(after.in_day || after.before_day);
    for (auto t : {std::optional<std::string>("2024-03-15 14:30:00"), std::optional<std::string>()}) {
        auto r = with("TIME", t).at(0);
        EXPECT_FALSE(r.time_ms.has_value());
        EXPECT_FALSE(r.in_day || r.before_day);
    }
    for (auto type : {std::optional<std::string>("BUY_LIMIT"), std::optional<std::string>("balance"),
                      std::optional<std::string>()})
        EXPECT_TRUE(with("TYPE", type).empty());
    EXPECT_EQ(with("TICKET", "+42").at(0).ticket, 42);
    EXPECT_EQ(with("TICKET", "-7").at(0).ticket, -7);
    for (auto bad : {"42 ", "4.2", "", "9223372036854775808", "++4"}) EXPECT_TRUE(with("TICKET", bad).empty()) << bad;
    EXPECT_EQ(with("PROFIT", "1,250.00").at(0).net, -0.38);
    EXPECT_EQ(with("PROFIT", "inf").at(0).net, -0.38);
    EXPECT_EQ(with("PROFIT", "nan").at(0).net, -0.38);
    EXPECT_EQ(with("PROFIT", "1e2").at(0).net, 99.63);
    EXPECT_EQ(with("SYMBOL", std::nullopt).at(0).symbol, "");
    EXPECT_EQ(with("SYMBOL", "stra\u00dfe").at(0).symbol, "STRASSE");
    EXPECT_EQ(parse_position_rows({base, base}, day_2024_03_15()).size(), 2u);
    EXPECT_TRUE(parse_position_rows({}, day_2024_03_15()).empty());
}

}  // namespace
}  // namespace corvane::trading_day
