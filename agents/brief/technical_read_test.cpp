#include "agents/brief/technical_read.hpp"

#include <gtest/gtest.h>

namespace corvane::brief {
namespace {

Timeframe tf(const char* name, double close, std::optional<double> atr = std::nullopt) {
    Timeframe t;
    t.timeframe = name;
    t.close = close;
    t.atr14 = atr;
    return t;
}

SymbolTechnicals symbol(const char* name, std::optional<std::int32_t> score, std::vector<Timeframe> tfs,
                        std::uint32_t digits = 4) {
    SymbolTechnicals s;
    s.symbol = name;
    s.digits = digits;
    s.score = score;
    s.timeframes = std::move(tfs);
    return s;
}

MeasuredOutlook outlook(double higher, double base, std::uint64_t cases = 40) {
    MeasuredOutlook o;
    o.symbol = "EURUSD";
    o.band = "20 to 40";
    o.score = 25.5;
    o.bars = 5000;
    o.first_bar = "2025.01.02 00:00";
    o.last_bar = "2026.12.16";
    o.rows.push_back(OutlookRow{"24h", cases, higher, 0.1234, base, 0.01, 50.5, 65.5});
    return o;
}

TechnicalRead read_one(const SymbolTechnicals& s, std::optional<MeasuredOutlook> o = std::nullopt,
                       const std::vector<calendar::CalendarEvent>& events = {}) {
    auto r = technical_read({s}, {o}, events);
    EXPECT_EQ(r.reads.size(), 1u);
    return r.reads[0];
}

TEST(TechnicalRead, BiasConfidenceAndTradeIdea) {
    const auto h1 = tf("H1", 1.1, 0.002);
    // Score +20, edge 3: bullish, medium, no trade (|score| under 30).
    auto r = read_one(symbol("EURUSD", 20, {h1}), outlook(58, 55));
    EXPECT_EQ(r.view.bias, "bullish");
    EXPECT_EQ(r.view.confidence, "medium");
    EXPECT_EQ(r.view.trade_idea.direction, "none");
    EXPECT_EQ(r.view.trade_idea.rationale, "No clear technical edge today.");
    EXPECT_EQ(r.view.scenarios[0].probability, 58);
    EXPECT_TRUE(r.view.risks.empty());

    // +35 with the same edge: a long from the H1 close.
    r = read_one(symbol("EURUSD", 35, {h1}), outlook(58, 55));
    EXPECT_EQ(r.view.trade_idea, (TradeIdea{"long", 1.1, 1.097, 1.1045, 58,
                                            "Score +35 with a measured edge of 3.0 points over the base rate. Stop 1.5 "
                                            "ATR, target 1.5R; the probability is how often price was higher a day "
                                            "later after this score, not a target-hit rate."}));
    EXPECT_EQ(r.price, 1.1);
    EXPECT_EQ(r.atr, 0.002);

    // -40, higher 40 against a base of 46: bearish edge +6, medium, a short at 60.
    r = read_one(symbol("EURUSD", -40, {h1}), outlook(40, 46));
    EXPECT_EQ(r.view.bias, "bearish");
    EXPECT_EQ(r.view.confidence, "medium");
    EXPECT_EQ(r.view.trade_idea.direction, "short");
    EXPECT_EQ(r.view.trade_idea.probability, 60);
    EXPECT_NE(r.view.trade_idea.rationale.find("was lower a day later"), std::string::npos);
    EXPECT_EQ(r.view.conviction, -1);

    // +60 without an outlook: medium, no trade, even scenarios.
    r = read_one(symbol("EURUSD", 60, {h1}));
    EXPECT_EQ(r.view.confidence, "medium");
    EXPECT_EQ(r.view.trade_idea.direction, "none");
    EXPECT_EQ(r.view.scenarios[0].probability, 50);
    EXPECT_EQ(r.view.scenarios[1].probability, 50);
    EXPECT_NE(r.view.technical_view.find("No measured outlook yet (download price history in Markets)."),
              std::string::npos);

    // High confidence needs |score| 50 and edge 5.
    EXPECT_EQ(read_one(symbol("EURUSD", 55, {h1}), outlook(61, 55)).view.confidence, "high");
}

TEST(TechnicalRead, RisksThinSampleAndConviction) {
    const auto h1 = tf("H1", 1.1, 0.002);
    auto thin = read_one(symbol("EURUSD", 19, {h1}), outlook(58, 55, 29));
    EXPECT_EQ(thin.view.bias, "neutral");
    EXPECT_EQ(thin.view.risks, (std::vector<std::string>{"The measured outlook has a thin sample.",
                                                          "No clear technical direction: signals disagree across "
                                                          "timeframes."}));
    EXPECT_NE(thin.view.technical_view.find("24h: higher 58% of 29 independent cases (95% range 50.5-65.5%; avg "
                                            "+0.12%; base rate 55%, avg +0.01%), thin sample"),
              std::string::npos)
        << thin.view.technical_view;
    auto enough = read_one(symbol("EURUSD", 20, {h1}), outlook(58, 55, 30));
    EXPECT_TRUE(enough.view.risks.empty());
    EXPECT_EQ(enough.view.technical_view.find("thin sample"), std::string::npos);
    for (auto [score, conviction] : {std::pair{65, 1}, {66, 2}, {-99, -3}, {120, 3}, {-32, 0}})
        EXPECT_EQ(read_one(symbol("EURUSD", score, {h1})).view.conviction, conviction) << score;
}

TEST(TechnicalRead, CandidatesAndLevels) {
    auto h1 = tf("H1", 1.1, 0.002);
    h1.support = {1.0985};
    h1.resistance = {1.102, 1.104};
    auto r = read_one(symbol("EURUSD", 0, {h1}));
    std::vector<std::string> ids;
    for (const auto& c : r.candidates) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"L1", "L2", "L3", "S1", "S3"}));
    EXPECT_EQ(r.candidates[1], (IdeaCandidate{"L2", "long", "enter now, stop beyond 1.0985, target at 1.104", 1.1,
                                              1.098, 1.104, 2.0}));
    EXPECT_EQ(r.candidates[2].note, "wait for a pullback to 1.0985, stop 1 ATR beyond it, target at 1.102");
    EXPECT_EQ(r.candidates[2].reward_risk, 1.75);
    EXPECT_EQ(r.candidates[4], (IdeaCandidate{"S3", "short", "wait for a pullback to 1.102, stop 1 ATR beyond it, "
                                              "target at 1.0985", 1.102, 1.104, 1.0985, 1.75}));
    // Levels: the timeframe's lists and close, then each candidate's entry, stop and target.
    ASSERT_EQ(r.levels.size(), 4u + 15u);
    EXPECT_EQ(r.levels[0], 1.0985);
    EXPECT_EQ(r.levels[4], 1.1);
    EXPECT_EQ(r.levels[5], 1.097);

    // L2 equal to L1 appears once.
    auto whole = tf("H1", 100, 2);
    whole.support = {97.5};
    whole.resistance = {104.5};
    r = read_one(symbol("X", 0, {whole}, 2));
    EXPECT_EQ(std::count_if(r.candidates.begin(), r.candidates.end(), [](const auto& c) { return c.id == "L2"; }), 0);
    EXPECT_EQ(r.candidates[0], (IdeaCandidate{"L1", "long", "enter now, stop 1.5 ATR away, target at 1.5R", 100, 97,
                                              104.5, 1.5}));

    // No ATR: no candidates.
    EXPECT_TRUE(read_one(symbol("EURUSD", 0, {tf("H1", 1.1)})).candidates.empty());

    std::vector<IdeaCandidate> list;
    add_idea_candidate(list, 2, "L1", true, "x", 100, 99, 101.48);
    EXPECT_TRUE(list.empty());
    add_idea_candidate(list, 2, "L1", true, "x", 100, 99, 101.49);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reward_risk, 1.49);
    add_idea_candidate(list, 2, "L2", true, "y", 100.001, 99, 101.49);  // rounds to the same levels
    EXPECT_EQ(list.size(), 1u);
}

TEST(TechnicalRead, SummarySupportResistanceAndInvalidation) {
    auto d1 = tf("D1", 1.1);
    d1.trend = market::Trend::Up;
    auto h4 = tf("H4", 1.1);
    h4.trend = market::Trend::Range;
    h4.rsi14 = 61.7;
    h4.adx14 = 24.2;
    h4.support = {1.09, 1.095, 1.095};
    h4.resistance = {1.11};
    h4.squeeze = true;
    auto h1 = tf("H1", 1.1, 0.002);
    h1.trend = market::Trend::Down;
    auto s = symbol("EURUSD", 25, {d1, h4, h1});
    s.score_label = "bullish tilt";
    s.pivots = Pivots{1.1, 1.105, 1.12, 1.092, 1.08};
    auto r = read_one(s);
    EXPECT_EQ(r.view.summary,
              "Technical score +25 (bullish tilt): D1 up, H4 ranging, H1 down, RSI 62 on H4, ADX 24. A volatility "
              "squeeze is building.");
    EXPECT_EQ(r.view.support, (std::vector<double>{1.095, 1.092, 1.09}));
    EXPECT_EQ(r.view.resistance, (std::vector<double>{1.105, 1.11, 1.12}));
    EXPECT_EQ(r.view.invalidation, "A close below 1.095");
    EXPECT_EQ(r.view.scenarios[0], (Scenario{"price breaks above 1.105", "room toward 1.11", 50}));
    EXPECT_EQ(r.view.scenarios[1], (Scenario{"price breaks below 1.095", "room toward 1.092", 50}));

    auto m15 = tf("M15", 1.1);
    m15.rsi14 = 52;
    EXPECT_EQ(read_one(symbol("EURUSD", 5, {m15})).view.summary, "Technical score +5 (neutral): , RSI 52 on H4.");
    auto bare = read_one(symbol("EURUSD", std::nullopt, {}));
    EXPECT_EQ(bare.view.summary, "Technical score +0 (neutral): .");
    EXPECT_EQ(bare.price, 0);
    EXPECT_EQ(bare.view.scenarios[0].if_, "price rises");
    EXPECT_EQ(bare.view.scenarios[1].then, "the downside extends");
    EXPECT_EQ(invalidation_text("bearish", {}, {}), "The score turning neutral");
    EXPECT_EQ(invalidation_text("bearish", {}, {1.2}), "A close above 1.2");
    EXPECT_EQ(invalidation_text("neutral", {1}, {2}), "A clear break of the nearest support or resistance");
    EXPECT_EQ(symbols_with_bias({r.view, bare.view}, "bullish"), (std::vector<std::string>{"EURUSD"}));
}

TEST(TechnicalRead, CalendarViewsRisksAndKeyEvents) {
    std::vector<calendar::CalendarEvent> events;
    for (int i = 0; i < 11; ++i)
        events.push_back(calendar::CalendarEvent{1'796'000'000'000 + i * 60'000, i % 2 ? "USD" : "EUR",
                                                 fmt::format("E{}", i), i < 5 ? "high" : "medium",
                                                 i == 0 ? "" : "1.0%", i == 0 ? "" : "0.9%"});
    for (int i = 0; i < 4; ++i) events.push_back(calendar::CalendarEvent{0, "JPY", "J", "low", "", "2"});
    auto all = technical_read({symbol("EURUSD", 0, {})}, {}, events);
    const auto& v = all.reads[0].view;
    EXPECT_EQ(v.fundamental_view,
              "No AI research in this brief. Scheduled: EUR E0 (high); USD E1 (high); EUR E2 (high); USD E3 (high).");
    EXPECT_EQ(std::count_if(v.risks.begin(), v.risks.end(),
                            [](const std::string& r) { return r.find("(high impact)") != std::string::npos; }),
              3);
    EXPECT_EQ(v.risks[0], "EUR E0 (high impact)");
    ASSERT_EQ(all.key_events.size(), 12u);
    EXPECT_EQ(all.key_events[0], (KeyEvent{"2026-11-30T00:53:00Z", "EUR", "E0", "high", ""}));
    EXPECT_EQ(all.key_events[1].note, "forecast 1.0%, previous 0.9%");
    EXPECT_EQ(all.key_events[11].note, "previous 2");
    EXPECT_EQ(technical_read({symbol("AAPL", 0, {})}, {}, events).reads[0].view.fundamental_view,
              "No AI research in this brief. No medium or high-impact releases scheduled for its currencies in the next "
              "24 hours.");
}

TEST(TechnicalRead, OutlookText) {
    auto o = outlook(58, 55, 40);
    o.first_bar = "2025.1.2";
    o.last_bar = "2026.12.16 07:00";
    EXPECT_EQ(measured_outlook_text(o),
              "outlook EURUSD: the technical score is +25.50 (20 to 40). On this symbol's own H1 history (5000 bars, "
              "2025.1.2 to 2026.12.16), after the score was 20 to 40: 24h: higher 58% of 40 independent cases (95% "
              "range 50.5-65.5%; avg +0.12%; base rate 55%, avg +0.01%). One case per horizon, so they don't overlap; "
              "a measured tendency, not a forecast.");
    o.rows.clear();
    o.last_bar = "2026.12.1\u00e9x";  // byte 10 inside a character: quoted whole
    EXPECT_NE(measured_outlook_text(o).find("to 2026.12.1\u00e9x), after the score was 20 to 40: . One"),
              std::string::npos);
}

TEST(StrayPrices, Cases) {
    TechnicalRead r;
    r.price = 1.085;
    r.atr = 0.001;
    r.levels = {1.082, 1.09};
    using V = std::vector<double>;
    const std::pair<const char*, V> cases[] = {
        {"a break of 1.0900 opens 1.0950", {1.095}},
        {"RSI 55", {}},
        {"20 pips above 1.0850", {}},
        {"2026-11-05 at 13:30", {}},
        {"EURUSD1.0950 then 1.0950% and H4", {}},
        {"target 1.0950.", {1.095}},
        {"1.0950 and again 1.0950", {1.095, 1.095}},
        {"1.0950 ATR away, 1.0950 Pips", {}},
        {"\u00e91.0950 is after a letter", {}},
        {"", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(stray_prices(text, r), want) << text;

    TechnicalRead big;
    big.price = 1234;
    big.atr = 0;
    EXPECT_EQ(stray_prices("1,234.5 and 1,2345", big), V{});
    EXPECT_EQ(stray_prices("1,300 then 1,200", big), (V{1300, 1200}));
    big.price = 0;
    EXPECT_EQ(stray_prices("1234", big), V{});
    r.atr = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(stray_prices("1.0950", r), V{});
}

}  // namespace
}  // namespace corvane::brief
