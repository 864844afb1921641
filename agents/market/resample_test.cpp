#include "agents/market/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::market {
namespace {

Bar bar(std::string time, double o, double h, double l, double c, double v) { return {std::move(time), o, h, l, c, v}; }

std::vector<std::string> times(const std::vector<Bar>& bars) {
    std::vector<std::string> out;
    for (const auto& b : bars) out.push_back(b.time);
    return out;
}

TEST(Resample, FourHoursMakeOneBar) {
    std::vector<Bar> in = {bar("2024.01.02 00:00", 1.0, 1.5, 0.9, 1.1, 10), bar("2024.01.02 01:00", 1.1, 1.7, 1.0, 1.2, 20),
                           bar("2024.01.02 02:00", 1.2, 1.3, 0.8, 1.0, 30), bar("2024.01.02 03:00", 1.0, 1.1, 0.95, 1.05, 40)};
    auto out = resample_bars(in, 14400);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], bar("2024.01.02 00:00", 1.0, 1.7, 0.8, 1.05, 100));
    EXPECT_EQ(in[1].time, "2024.01.02 01:00");  // the input is unchanged
}

TEST(Resample, BucketEdges) {
    struct Case {
        std::vector<std::string> in;
        std::int64_t period;
        std::vector<std::string> out;
    } cases[] = {
        {{"1970.01.01 03:00", "1970.01.01 04:00"}, 14400, {"1970.01.01 00:00", "1970.01.01 04:00"}},
        // Thursday 1 January to Wednesday 7 January 1970: weeks begin on Monday.
        {{"1970.01.01", "1970.01.02", "1970.01.03", "1970.01.04", "1970.01.05", "1970.01.06", "1970.01.07"},
         604800,
         {"1969.12.29 00:00", "1970.01.05 00:00"}},
        // Before 1970 the bucket starts at or before the bar.
        {{"1969.12.31 23:00"}, 14400, {"1969.12.31 20:00"}},
        {{"1969.12.31 22:30"}, 86400, {"1969.12.31 00:00"}},
        // Out of order: only the last bar takes merges.
        {{"1970.01.01 05:00", "1970.01.01 01:00", "1970.01.01 06:00"},
         14400,
         {"1970.01.01 04:00", "1970.01.01 00:00", "1970.01.01 04:00"}},
        {{}, 3600, {}},
        {{"not a time", "2024.13.45 99:99"}, 3600, {}},
        {{"2024.01.02 10:15", "2024-01-02T10:45:00"}, 3600, {"2024.01.02 10:00"}},
    };
    for (const auto& c : cases) {
        std::vector<Bar> in;
        for (const auto& t : c.in) in.push_back(bar(t, 1, 2, 0.5, 1.5, 1));
        EXPECT_EQ(times(resample_bars(in, c.period)), c.out) << c.period;
    }
}

TEST(Resample, NanGivesWayToTheOtherSide) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Bar> in = {bar("2024.01.02 00:00", 1.0, nan, nan, 1.1, 1), bar("2024.01.02 01:00", 1.1, 1.4, 0.7, 1.2, 2)};
    auto out = resample_bars(in, 14400);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].high, 1.4);
    EXPECT_EQ(out[0].low, 0.7);
}

TEST(ResampleDeathTest, PeriodOfZeroOrLessGivesNoBars) {
    std::vector<Bar> in = {bar("2024.01.02 00:00", 1, 2, 0.5, 1.5, 1)};
    // A debug build stops at the assertion; a release build answers no bars.
    EXPECT_DEBUG_DEATH(EXPECT_TRUE(resample_bars(in, 0).empty()), "positive");
    EXPECT_DEBUG_DEATH(EXPECT_TRUE(resample_bars(in, -60).empty()), "positive");
}

}  // namespace
}  // namespace corvane::market
