#include "agents/exec_quality/swap.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMonday = 1'704'067'200'000;  // 2024-01-01 00:00, a Monday
constexpr std::int64_t at(int day, int hour = 12) { return kMonday + day * kDay + hour * 3'600'000LL; }

TEST(ChargedNights, Cases) {
    struct Case {
        int open_day, close_day, triple;
        double want;
    } cases[] = {
        {2, 2, 2, 0},    // same day
        {2, 7, 2, 5},    // Wednesday to Monday, Wednesday triple: 3+1+1+0+0
        {4, 7, 2, 1},    // Friday to Monday
        {4, 7, 4, 3},    // ... with Friday as triple night
        {5, 7, 2, 0},    // Saturday to Monday
        {2, 3, 6, 3},    // a Sunday triple night counts as Wednesday
        {2, 3, 5, 3},    // so does Saturday
        {0, 21, 2, 21},  // three whole weeks
    };
    for (const auto& c : cases) {
        EXPECT_EQ(charged_nights(at(c.open_day), at(c.close_day), c.triple), c.want)
            << c.open_day << "->" << c.close_day << " triple " << c.triple;
    }
    // Long spans agree with a night-by-night walk.
    for (int triple = -1; triple <= 7; ++triple)
        for (int span = 0; span < 40; ++span) {
            double walked = 0;
            for (int d = 1; d < 1 + span; ++d) {
                const int w = weekday_of_day((kMonday / kDay) + d);
                const int t = triple >= 5 ? 2 : triple;
                walked += w >= 5 ? 0 : (w == t ? 3 : 1);
            }
            EXPECT_EQ(charged_nights(at(1), at(1 + span), triple), walked) << span << " " << triple;
        }
    // Before 1970 days still run Monday..Sunday: 1969-12-29 was a Monday.
    EXPECT_EQ(weekday_of_day(-3), 0);
    EXPECT_EQ(charged_nights(-3 * kDay + 1, 0, 2), 3 + 1 + 1.0);  // Mon, Tue, Wed (triple)
}

TEST(MeanSwapPerNight, SelectionAndRounding) {
    // -2.50 money over 0.10 a point and 5 nights: -5.0 points a night.
    std::vector<TradeSwapFact> facts;
    auto fact = [&](std::string side, std::optional<double> mpp, double swap, int open_day, int close_day) {
        facts.push_back(TradeSwapFact{mpp, "EURUSD", std::move(side), swap, at(open_day), at(close_day)});
    };
    fact("BUY", 0.10, -2.50, 2, 7);
    EXPECT_EQ(mean_swap_per_night(facts, "EURUSD", "BUY", 2, 1), (SwapPerNight{-5.0, 1}));
    // Left out: same day, no money per point, zero or negative money per point, NaN swap, lower-case side.
    fact("BUY", 0.10, -1.0, 3, 3);
    fact("BUY", std::nullopt, -1.0, 2, 7);
    fact("BUY", 0.0, -1.0, 2, 7);
    fact("BUY", -0.1, -1.0, 2, 7);
    fact("BUY", 0.10, std::nan(""), 2, 7);
    fact("buy", 0.10, -1.0, 2, 7);
    EXPECT_EQ(mean_swap_per_night(facts, "EURUSD", "BUY", 2, 1), (SwapPerNight{-5.0, 1}));
    EXPECT_FALSE(mean_swap_per_night(facts, "EURUSD", "BUY", 2, 2).has_value());
    // Four measurable trades with a minimum of 5 give nothing; the fifth gives a mean.
    fact("BUY", 1.0, -1.0, 0, 1);  // -1.0
    fact("BUY", 1.0, -2.0, 0, 1);  // -2.0
    fact("BUY", 1.0, 0.0, 0, 1);   // 0
    EXPECT_FALSE(mean_swap_per_night(facts, "EURUSD", "BUY", 2, 5).has_value());
    fact("BUY", 3.0, 1.0, 0, 1);  // 0.3333
    EXPECT_EQ(mean_swap_per_night(facts, "EURUSD", "BUY", 2, 5), (SwapPerNight{-1.5, 5}));  // -7.6667 / 5
    // A mean that rounds to zero from below is 0, not -0.
    std::vector<TradeSwapFact> tiny{{1.0, "X", "SELL", -0.01, at(0), at(1)}};
    auto m = mean_swap_per_night(tiny, "X", "SELL", 2, 1);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(std::signbit(m->mean));
}

class SwapFactsDb : public records::testing::HistoryDbTest {};

TEST_F(SwapFactsDb, RecentActiveTradesWithPointValues) {
    run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES "
        "(7, 'MT5', 'Demo', '70', 'bridge', 10)");
    run("INSERT INTO bar_series (symbol, tf, digits, updated_at) VALUES ('EURUSD', 'H1', 4, 1)");
    auto add = [&](int id, std::string_view symbol, double close, double profit, std::int64_t close_ms,
                   std::string_view status) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, swap, open_ms, close_ms, seen_ms, status) VALUES ({}, 7, 'mt5_close', "
                        "{}, '{}', 'BUY', 1, 1.1000, {}, {}, -0.7, {}, {}, 1, '{}')",
                        id, id, symbol, close, profit, close_ms - kDay, close_ms, status));
    };
    add(1, " eurusd", 1.1010, 10, at(3), "active");     // 10 points for 10: 1 a point
    add(2, "EURUSD", 1.10015, 1.5, at(4), "active");    // 1.5 points: no money per point
    add(3, "GBPUSD", 1.1010, 10, at(5), "active");      // no point size known
    add(4, "EURUSD", 1.1010, 10, at(6), "withdrawn");   // not active
    add(5, "EURUSD", 1.1010, 10, at(1), "active");      // before the bound
    const auto facts = trades_with_point_values(shared(), at(2));
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].symbol, "GBPUSD");  // newest close first
    EXPECT_FALSE(facts[0].money_per_point.has_value());
    EXPECT_FALSE(facts[1].money_per_point.has_value());
    EXPECT_EQ(facts[2].symbol, "EURUSD");
    ASSERT_TRUE(facts[2].money_per_point.has_value());
    EXPECT_NEAR(*facts[2].money_per_point, 1.0, 1e-9);
    EXPECT_EQ(facts[2].side, "BUY");
    EXPECT_EQ(facts[2].swap, -0.7);
    EXPECT_EQ(facts[2].close_ms, at(3));

    // A failed read gives an empty list.
    run("ALTER TABLE closed_trades RENAME TO closed_trades_old");
    EXPECT_TRUE(trades_with_point_values(shared(), 0).empty());
}

}  // namespace
}  // namespace corvane::exec_quality
