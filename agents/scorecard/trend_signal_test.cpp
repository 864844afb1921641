#include "agents/scorecard/trend_signal.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::scorecard {
namespace {

std::vector<market::Bar> series(std::size_t n, double step) {
    std::vector<market::Bar> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = 100 + step * static_cast<double>(i) + std::sin(static_cast<double>(i)) * 0.3;
        v.push_back({"", c, c + 0.5, c - 0.5, c, 0});
    }
    return v;
}

TEST(TrendSignal, BarsNeeded) {
    struct Case {
        std::vector<settings::Speed> speeds;
        bool use_12m;
        std::size_t needed;
    };
    const Case cases[] = {
        {settings::default_speeds(), true, 276},
        {settings::default_speeds(), false, 276},
        {{{16, 64}}, false, 84},
        {{{16, 64}}, true, 272},
    };
    for (const auto& c : cases) {
        settings::TrendRule rule;
        rule.speeds = c.speeds;
        rule.use_12m = c.use_12m;
        EXPECT_FALSE(trend_signal(series(c.needed - 1, 0.1), rule)) << c.needed;
        auto s = trend_signal(series(c.needed, 0.1), rule);
        ASSERT_TRUE(s) << c.needed;
        EXPECT_EQ(s->bars, c.needed);
    }
}

TEST(TrendSignal, RisingMarketBuysWithNamedComponents) {
    settings::TrendRule rule;
    auto s = trend_signal(series(400, 0.1), rule);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->components.size(), 4u);
    EXPECT_EQ(s->components[0].first, "EWMAC 16/64");
    EXPECT_EQ(s->components[2].first, "EWMAC 64/256");
    EXPECT_EQ(s->components[3], (std::pair<std::string, double>{"12-month", 10.0}));
    EXPECT_EQ(s->components[0].second, std::round(s->components[0].second * 10) / 10);
    EXPECT_EQ(s->side, "BUY");
    EXPECT_GT(s->forecast, 5);
    EXPECT_LE(s->forecast, 20);
    EXPECT_GT(s->atr, 0.9);
    EXPECT_EQ(s->close, series(400, 0.1).back().close);
}

TEST(TrendSignal, VoteAtTheThresholdAndNoSignalCases) {
    settings::TrendRule vote_only;
    vote_only.speeds.clear();
    vote_only.min_forecast = 10;
    auto up = trend_signal(series(300, 0.1), vote_only);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->side, "BUY");
    EXPECT_EQ(up->forecast, 10.0);
    auto down = trend_signal(series(300, -0.1), vote_only);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->side, "SELL");

    settings::TrendRule none;
    none.speeds.clear();
    none.use_12m = false;
    EXPECT_FALSE(trend_signal(series(1000, 0.1), none));

    std::vector<market::Bar> still(400, market::Bar{"", 1.5, 1.5, 1.5, 1.5, 0});
    settings::TrendRule rule;
    EXPECT_FALSE(trend_signal(still, rule));
}

}  // namespace
}  // namespace corvane::scorecard
