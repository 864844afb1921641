#include "agents/scorecard/quality.hpp"

#include <gtest/gtest.h>

namespace corvane::scorecard {
namespace {

QualityInput example() {
    QualityInput in;
    in.symbol = "EURUSD";
    in.side = "buy";
    in.technical_score = 50;
    in.charts_note = "H1 and H4 up";
    in.regime = "trending";
    in.edge_cases = 40;
    in.edge_up_pct = 70;
    in.edge_base_pct = 50;
    in.news_tilt = 45;
    in.news_items = 3;
    in.stop_points = 200;
    in.target_points = 400;
    in.spread_points = 20;
    in.hour_utc = 10;
    return in;
}

std::vector<std::uint32_t> points(const QualityScore& q) {
    std::vector<std::uint32_t> v;
    for (const auto& p : q.parts) v.push_back(p.points);
    return v;
}

TEST(QualityScore, WorkedExample) {
    const QualityScore q = trade_quality_score(example());
    EXPECT_EQ(points(q), (std::vector<std::uint32_t>{25, 15, 20, 12, 10, 7, 5}));
    EXPECT_EQ(q.score, 94u);
    EXPECT_EQ(q.grade, 'A');
    const char* texts[] = {
        "The charts agree (score +50, H1 and H4 up).",
        "Daily regime: trending, which suits a trade with the trend.",
        "After this score band, price went this way 70% of 40 independent cases on this symbol's history (base rate "
        "50%): edge +20 points.",
        "News tilt +45 (bullish, 3 item(s) in the last day); counted at half: the news calls' record isn't measured yet.",
        "Reward to risk 2.00.",
        "The spread (20 points) is 10% of the stop.",
        "Liquid session, no release due.",
    };
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(q.parts[i].text, texts[i]);
    EXPECT_EQ(q.parts[2].name, "measured edge");
    EXPECT_EQ(q.parts[2].max, 20u);

    QualityInput sell = example();
    sell.side = "long";
    const QualityScore s = trade_quality_score(sell);
    EXPECT_EQ(s.parts[0].points, 0u);
    EXPECT_EQ(s.parts[0].text, "The charts point the other way (score +50, H1 and H4 up).");
    EXPECT_EQ(s.parts[2].points, 0u);
    EXPECT_EQ(s.parts[2].text,
              "After this score band, price went this way 30% of 40 independent cases on this symbol's history (base "
              "rate 50%): edge -20 points.");
    EXPECT_EQ(s.parts[3].text, "News tilt +45 (bullish, 3 item(s) in the last day): the news leans against this trade.");
    EXPECT_EQ(s.parts[3].points, 0u);
    QualityInput upper = example();
    upper.side = "BUY";
    EXPECT_EQ(trade_quality_score(upper).parts[0].points, 25u);
}

TEST(QualityScore, PartsOnTheirEdges) {
    struct Case {
        const char* name;
        void (*change)(QualityInput&);
        std::size_t part;
        std::uint32_t points;
        const char* text;
    };
    const Case cases[] = {
        {"no technical score", [](QualityInput& in) { in.technical_score.reset(); }, 0, 8, "Technical score unavailable."},
        {"neutral charts", [](QualityInput& in) { in.technical_score = -5; }, 0, 6,
         "The charts are neutral (score -5): no technical backing."},
        {"volatile without a percentile", [](QualityInput& in) { in.regime = "volatile"; }, 1, 0,
         "Daily regime: volatile (ATR in its top 15%); stops get hit by noise."},
        {"volatile at 91.6", [](QualityInput& in) { in.regime = "volatile"; in.atr_percentile = 91.6; }, 1, 0,
         "Daily regime: volatile (ATR in its top 8%); stops get hit by noise."},
        {"other regime", [](QualityInput& in) { in.regime = "Trending"; }, 1, 7, "Daily regime unknown."},
        {"29 cases", [](QualityInput& in) { in.edge_cases = 29; in.edge_up_pct = 99; }, 2, 6,
         "The measured edge rests on only 29 past cases: thin."},
        {"edge not clear of luck", [](QualityInput& in) { in.edge_up_pct = 58; }, 2, 10,
         "After this score band, price went this way 58% of 40 independent cases on this symbol's history (base rate "
         "50%): edge +8 points. Not clear of luck at 95% yet, so it earns at most 10."},
        {"edge rounds to zero", [](QualityInput& in) { in.edge_up_pct = 50.4; }, 2, 5,
         "After this score band, price went this way 50% of 40 independent cases on this symbol's history (base rate "
         "50%): edge +0 points."},
        {"one news item", [](QualityInput& in) { in.news_items = 1; }, 3, 8,
         "News tilt +45 (bullish, 1 item(s) in the last day); one item is too little to count for it (at least 2)."},
        {"few news calls", [](QualityInput& in) { in.news_calls = 12; in.news_accuracy = 0.9; }, 3, 12,
         "News tilt +45 (bullish, 3 item(s) in the last day); counted at half: only 12 news calls measured so far."},
        {"measured news calls", [](QualityInput& in) { in.news_calls = 40; in.news_accuracy = 0.65; }, 3, 15,
         "News tilt +45 (bullish, 3 item(s) in the last day); counted at 100% because analyzed news called the "
         "direction right 65% of 40 times."},
        {"news exactly -10", [](QualityInput& in) { in.news_tilt = -10; }, 3, 3,
         "News tilt -10 (bearish, 3 item(s) in the last day)."},
        {"news at zero", [](QualityInput& in) { in.news_tilt = 0; }, 3, 8, "News tilt +0 (mixed, 3 item(s) in the last day)."},
        {"no target", [](QualityInput& in) { in.target_points = 0; }, 4, 5,
         "No target: the reward isn't defined (fine for a trailed trade)."},
        {"no stop, reward", [](QualityInput& in) { in.stop_points = 0; }, 4, 0, "No stop distance."},
        {"no stop, cost", [](QualityInput& in) { in.stop_points = 0; }, 5, 5, "Spread unknown."},
        {"target beyond reach",
         [](QualityInput& in) { in.daily_atr_points = 50; in.hold_hours = 0; in.stop_points = 100; in.target_points = 400; },
         4, 8,
         "Reward to risk 4.00 counted as 1.73: the target is beyond the reachable range (about 173 points, 2\u00d7 the "
         "daily ATR \u00d7 \u221a3 days)."},
        {"small reward", [](QualityInput& in) { in.target_points = 150; }, 4, 0,
         "Reward to risk 0.75. The target pays less than the risk."},
        {"swap over the hold",
         [](QualityInput& in) { in.swap_per_day = -3.25; in.hold_hours = 36; }, 5, 4,
         "The spread (20 points) plus 3.3 points/day of swap over 36 h is 13% of the stop. Costs eat a large share of "
         "the edge."},
        {"release due", [](QualityInput& in) { in.releases_due = {"USD CPI at 13:30 UTC", "EUR GDP"}; }, 6, 0,
         "A high-impact release is due within two hours (USD CPI at 13:30 UTC)."},
        {"EURUSD at 02", [](QualityInput& in) { in.hour_utc = 2; }, 6, 2,
         "Thin hours for this symbol (02:00 UTC): wider spreads, erratic moves."},
        {"USDJPY at 02", [](QualityInput& in) { in.symbol = "USDJPY"; in.hour_utc = 2; }, 6, 5, "Liquid session, no release due."},
        {"USDJPY at 21", [](QualityInput& in) { in.symbol = "USDJPY"; in.hour_utc = 21; }, 6, 2,
         "Thin hours for this symbol (21:00 UTC): wider spreads, erratic moves."},
    };
    for (const auto& c : cases) {
        QualityInput in = example();
        c.change(in);
        const QualityScore q = trade_quality_score(in);
        EXPECT_EQ(q.parts[c.part].points, c.points) << c.name;
        EXPECT_EQ(q.parts[c.part].text, c.text) << c.name;
    }
}

TEST(QualityScore, Grades) {
    QualityInput in = example();
    in.regime = "volatile";
    in.edge_cases.reset();
    EXPECT_EQ(trade_quality_score(in).score, 65u);  // 25 + 0 + 6 + 12 + 10 + 7 + 5
    EXPECT_EQ(trade_quality_score(in).grade, 'B');
}

}  // namespace
}  // namespace corvane::scorecard
