#include "agents/market/bars.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::market {
namespace {

TEST(Timeframes, LabelsAndLengths) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {{"m15", 900}, {"W1", 604800}, {"M1", 60}, {"h4", 14400}, {"MN1", std::nullopt},
                          {"H2", std::nullopt}, {"", std::nullopt}, {" H1", std::nullopt}, {"H1 ", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(timeframe_seconds(c.label), c.seconds) << c.label;
    EXPECT_EQ(canonical_timeframe("h1"), "H1");
    EXPECT_FALSE(canonical_timeframe("H2"));
}

TEST(BarTime, TextsAndSeconds) {
    const std::int64_t t = 1741356000;  // 2025-03-07 14:00:00
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"2025.03.07 14:00", t},
        {"2025-03-07T14:00:00", t},
        {"2025.03.07", t - 14 * 3600},
        {"  2025.03.07 14:00:30\u3000", t + 30},
        {"2025.3.7 14:00", t},
        {"1969.12.31 23:59", -60},
        {"07.03.2025", std::nullopt},
        {"", std::nullopt},
        {"2025.02.30 00:00", std::nullopt},
        {"2025.03.07 24:00", std::nullopt},
        {"2025.03.07 14:00 ", t},
        {"2025.03.07  14:00", std::nullopt},
        {"1741356000", std::nullopt},  // integer seconds are not a bar time
    };
    for (const auto& c : cases) EXPECT_EQ(parse_mt_time(c.text), c.seconds) << c.text;
    EXPECT_EQ(format_mt_time(*parse_mt_time("2025.03.07 14:00:30")), "2025.03.07 14:00");
    EXPECT_EQ(format_mt_time(86400), "1970.01.02 00:00");
}

BarRecord rec(std::initializer_list<std::pair<const std::string, std::string>> f) { return BarRecord(f); }

TEST(BarRows, ReadingTheReply) {
    std::vector<BarRecord> records = {
        rec({{"TIME", "2025.03.07 14:00"}, {"OPEN", "1.08000"}, {"HIGH", "1.08100"}, {"LOW", "1.07900"},
             {"CLOSE", "1.08050"}, {"VOLUME", "120"}}),
        rec({{"TIME", "2025.03.07 15:00"}, {"OPEN", " 1.1"}, {"HIGH", "1.2"}, {"LOW", "1.0"}, {"CLOSE", "1.1234567"}}),
        rec({{"TIME", "t"}, {"OPEN", "1"}, {"HIGH", "2"}, {"LOW", "0.5"}, {"CLOSE", "1.5"}, {"VOLUME", "many"}}),
        rec({{"OPEN", "1"}, {"HIGH", "2"}, {"LOW", "0.5"}, {"CLOSE", "1.5"}}),                       // no TIME
        rec({{"time", "x"}, {"open", "1"}, {"high", "2"}, {"low", "0.5"}, {"close", "1.555555555"}}),  // lower case
        rec({}),
        rec({{"TIME", ""}, {"OPEN", "1e0"}, {"HIGH", "+2"}, {"LOW", "-0.5"}, {"CLOSE", "2."}, {"VOLUME", "nan"}}),
        rec({{"TIME", "n"}, {"OPEN", "nan"}, {"HIGH", "2"}, {"LOW", "0.5"}, {"CLOSE", "1.5"}}),
        rec({{"TIME", "i"}, {"OPEN", "1"}, {"HIGH", "inf"}, {"LOW", "0.5"}, {"CLOSE", "1,5"}}),
        rec({{"TIME", "2025.03.07 14:00"}, {"OPEN", "1"}, {"HIGH", "1"}, {"LOW", "1"}, {"CLOSE", "1"}}),
    };
    auto rows = parse_bar_rows(records);
    // The unreadable OPEN still raised the digits to 7; the lower-case CLOSE did not count.
    EXPECT_EQ(rows.digits, 7u);
    ASSERT_EQ(rows.bars.size(), 4u);
    EXPECT_EQ(rows.bars[0], (Bar{"2025.03.07 14:00", 1.08, 1.081, 1.079, 1.0805, 120}));
    EXPECT_EQ(rows.bars[1], (Bar{"t", 1, 2, 0.5, 1.5, 0}));
    EXPECT_EQ(rows.bars[2], (Bar{"", 1, 2, -0.5, 2, 0}));  // a NaN volume reads as 0
    EXPECT_EQ(rows.bars[3].time, "2025.03.07 14:00");      // repeated times are kept

    std::vector<BarRecord> exp = {rec({{"TIME", "x"}, {"OPEN", "1"}, {"HIGH", "1"}, {"LOW", "1"}, {"CLOSE", "1.5e-3"}})};
    auto e = parse_bar_rows(exp);
    EXPECT_EQ(e.digits, 4u);
    EXPECT_DOUBLE_EQ(e.bars.at(0).close, 0.0015);
    EXPECT_EQ(parse_bar_rows({}).digits, 0u);
}

TEST(BarRows, AverageTrueRange) {
    std::vector<Bar> bars;
    for (int i = 0; i < 16; ++i) {
        double base = 100 + i;
        bars.push_back(Bar{"", base, base + 2, base - 1, base + 1, 0});
    }
    // True range after the first bar: high - low = 3, |high - prev close| = 2, |low - prev close| = 1.
    EXPECT_FALSE(atr_wilder(std::span(bars).first(14), 14));
    EXPECT_DOUBLE_EQ(*atr_wilder(std::span(bars).first(15), 14), 3.0);
    bars[15].high = bars[15].low + 17;  // tr 17
    EXPECT_DOUBLE_EQ(*atr_wilder(bars, 14), (3.0 * 13 + 17) / 14);
    bars[15].high = NAN;  // the NaN operand is ignored: |low - prev close| = 1
    EXPECT_DOUBLE_EQ(*atr_wilder(bars, 14), (3.0 * 13 + 1) / 14);
}

TEST(Numbers, FloorAndNanRules) {
    EXPECT_EQ(floor_div(-1, 60), -1);
    EXPECT_EQ(floor_mod(-1, 60), 59);
    EXPECT_EQ(floor_div(120, 60), 2);
    EXPECT_EQ(max_ignoring_nan(NAN, 2), 2);
    EXPECT_EQ(max_ignoring_nan(3, NAN), 3);
    std::vector<double> v = {3, NAN, 1, NAN, 2};
    std::sort(v.begin(), v.end(), total_less);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_TRUE(std::isnan(v[4]));
}

}  // namespace
}  // namespace corvane::market
