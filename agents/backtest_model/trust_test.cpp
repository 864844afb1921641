#include "agents/backtest_model/trust.hpp"

#include <gtest/gtest.h>

#include "core/text/text.hpp"
#include <date/date.h>

#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest_model/robustness.hpp"
#include "agents/backtest_model/statistics.hpp"

namespace corvane::backtest_model {
namespace {

namespace io = json_io;

// 2024-03-06 is a Wednesday; 2024-03-08 a Friday.
constexpr std::int64_t kWed = 1709683200;  // 2024-03-06 00:00 UTC
constexpr std::int64_t kFri = 1709856000;  // 2024-03-08 00:00 UTC
constexpr std::int64_t kHour = 3600;

TEST(BacktestTrust, OptionalRecordsRead) {
    auto trust = io::read_text<std::optional<Trust>>("{}");
    ASSERT_TRUE(trust && *trust);
    EXPECT_EQ(**trust, Trust{});
    EXPECT_FALSE(*io::read_text<std::optional<Trust>>("null"));
    auto ce = io::read_text<std::optional<CostEffect>>(R"({"round_trip_points":3.5})");
    ASSERT_TRUE(ce && *ce);
    EXPECT_EQ((*ce)->round_trip_points, 3.5);
    EXPECT_EQ((*ce)->gross_expectancy_r, 0.0);
    EXPECT_FALSE((*ce)->cost_share_pct);
    EXPECT_EQ(io::write_text(**ce, false, NumberForm::Stored),
              R"({"gross_expectancy_r":0.0,"net_expectancy_r":0.0,"round_trip_points":3.5,"cost_share_pct":null})");
    EXPECT_EQ(io::read_text<Trust>(R"(["B",61])")->confidence, 61u);
    auto window = io::read_text<Window>(R"({"from":"a","to":"b","trades":1,"expectancy_r":0})");
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message, "missing field `net_r` at line 1 column 49");
    EXPECT_EQ(io::read_text<Provenance>(R"x(["MetaTrader history (bid prices, bar by bar)","H1"])x").error().message,
              "invalid length 2, expected struct Provenance with 11 elements at line 1 column 52");
    EXPECT_EQ(io::read_text<std::optional<Provenance>>("[1]").error().message,
              "invalid type: integer `1`, expected a string at line 1 column 2");
}

TEST(BacktestTrust, GradesAndWindows) {
    struct Case {
        std::uint32_t confidence;
        const char* grade;
    };
    for (auto [c, g] : {Case{100, "A"}, Case{75, "A"}, Case{74, "B"}, Case{60, "B"}, Case{59, "C"}, Case{45, "C"},
                        Case{44, "D"}, Case{0, "D"}})
        EXPECT_EQ(grade_for_confidence(c), g) << c;
    EXPECT_TRUE(grade_sentence("A").starts_with("Worth taking forward"));
    EXPECT_EQ(grade_sentence(""), grade_sentence("D"));
    std::vector<Part> parts;
    for (std::uint32_t p : {18, 12, 15, 9, 15, 10, 10}) parts.push_back(Part{"x", p, 20, ""});
    EXPECT_EQ(confidence_of(parts), 89u);
    parts.push_back(Part{"x", 50, 50, ""});
    EXPECT_EQ(confidence_of(parts), 100u);

    std::vector<Window> w(5, Window{"a", "b", 30, 0, 0});
    EXPECT_TRUE(windows_adequate(w));
    w[2].trades = 29;
    EXPECT_FALSE(windows_adequate(w));
    EXPECT_FALSE(windows_adequate(std::vector<Window>(4, Window{"a", "b", 100, 0, 0})));
}

TEST(BacktestTrust, GapsStressPeriodsAndSpread) {
    // Friday 22:00 to Monday 00:00 (50 h): the weekend, no gap. Wednesday the same: a gap.
    // Friday to Tuesday (over 3 days plus a bar): a gap.
    std::vector<std::int64_t> t = {kFri + 22 * kHour, kFri + 72 * kHour};
    EXPECT_EQ(find_gaps(t, {"fri", "mon"}, "H1").count, 0u);
    t = {kWed + 22 * kHour, kWed + 72 * kHour};
    auto g = find_gaps(t, {"wed", "fri"}, "H1");
    ASSERT_EQ(g.count, 1u);
    EXPECT_EQ(g.largest[0], (Gap{"wed", 50.0}));
    t = {kFri + 22 * kHour, kFri + 22 * kHour + 259200 + kHour + 1};
    EXPECT_EQ(find_gaps(t, {"a", "b"}, "H1").count, 1u);
    EXPECT_EQ(find_gaps({kWed, kWed + 3 * kHour}, {"a", "b"}, "H1").count, 0u);  // exactly three bars
    EXPECT_EQ(find_gaps({kWed, kWed + 3 * kHour + 1}, {"a", "b"}, "??").count, 1u);  // unknown: an hour

    // Seven gaps from Wednesday 00:00 (none starting on a Friday): all counted, the 5 longest kept,
    // equal lengths in time order.
    std::vector<std::int64_t> times = {kWed};
    std::vector<std::string> labels = {"b0"};
    for (int h : {5, 9, 6, 9, 7, 8, 4}) {
        times.push_back(times.back() + h * kHour);
        labels.push_back("b" + std::to_string(labels.size()));
    }
    g = find_gaps(times, labels, "H1");
    EXPECT_EQ(g.count, 7u);
    EXPECT_EQ(g.largest, (std::vector<Gap>{{"b1", 9.0}, {"b3", 9.0}, {"b5", 8.0}, {"b4", 7.0}, {"b2", 6.0}}));

    auto day = [](int y, int m, int d) {
        return static_cast<std::int64_t>(
                   date::sys_days(date::year(y) / date::month(static_cast<unsigned>(m)) / date::day(static_cast<unsigned>(d)))
                       .time_since_epoch()
                       .count()) *
               86400;
    };
    EXPECT_EQ(stress_covered(day(2019, 6, 1), day(2020, 3, 1)), std::vector<std::string>{"March 2020"});
    EXPECT_EQ(stress_covered(day(2015, 1, 16), day(2015, 6, 1)), std::vector<std::string>{"January 2015 SNB"});
    EXPECT_TRUE(stress_covered(day(2015, 1, 16) + kHour, day(2015, 6, 1)).empty());
    EXPECT_EQ(stress_covered(day(2000, 1, 1), day(2030, 1, 1)).size(), 4u);

    EXPECT_EQ(spread_model_text(15), "constant 15 points (no hour-of-week widening)");
    EXPECT_EQ(spread_model_text(1.5), "constant 1.5 points (no hour-of-week widening)");
    EXPECT_EQ(sunday_bar_count({kFri, kFri + 2 * 86400, kFri + 2 * 86400 + 23 * kHour, kFri + 3 * 86400}), 2u);
}

TEST(BacktestTrust, MonthlyCostsAndMoments) {
    auto trade = [](std::string exit, double pnl) {
        Trade t;
        t.exit_time = std::move(exit);
        t.pnl_pct = pnl;
        return t;
    };
    auto m = monthly_returns({trade("2024.02.10 10:00", 1.25), trade("2024.03.01 00:00", 10), trade("2024.03.04 00:00", -10),
                              trade("2024.04.01 00:00", 1), trade("2024.03.20 00:00", 2), trade("2024", 3),
                              trade("2024.0\xc3\xa9", 4)});
    std::vector<MonthlyReturn> want = {{"2024-02", 1.25}, {"2024-03", -1.0}, {"2024-04", 1.0}, {"2024-03", 2.0}, {"", 7.12}};
    EXPECT_EQ(m, want);
    EXPECT_EQ(text::round_dp(2.675, 2), 2.68);
    EXPECT_EQ(text::round_dp(-0.125, 2), -0.13);

    Costs c;  // spread 15, slippage 2, commission 0
    EXPECT_EQ(round_trip_points(c), 19.0);
    c.slippage_points = -3;
    c.commission_points = 1.234;
    EXPECT_EQ(round_trip_points(c), 16.23);
    EXPECT_EQ(cost_share_pct(19, 38), 50.0);
    EXPECT_FALSE(cost_share_pct(19, 0));
    EXPECT_FALSE(cost_share_pct(19, -2));
    EXPECT_EQ(cost_sharpe(1.2, 0.8), 0.4);
    EXPECT_TRUE(within_budget(1.2, 0.8));
    EXPECT_EQ(cost_sharpe(1.2, 0.7), 0.5);
    EXPECT_FALSE(within_budget(1.2, 0.7));
    EXPECT_TRUE(within_budget(-0.3, -5));

    EXPECT_EQ(daily_moments({0.01, 0.01, 0.01}), (DailyMoments{3, 0.01, 0, 0, 3}));
    EXPECT_EQ(daily_moments({}), DailyMoments{});
    auto d = daily_moments({0.01, -0.01});
    EXPECT_DOUBLE_EQ(d.sd, 0.01);
    EXPECT_DOUBLE_EQ(d.kurt, 1.0);
    EXPECT_DOUBLE_EQ(d.skew, 0.0);
}

}  // namespace
}  // namespace corvane::backtest_model
