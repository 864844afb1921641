#include "agents/brief/technicals.hpp"

#include <gtest/gtest.h>

namespace corvane::brief {
namespace {

SymbolTechnicals sample() {
    SymbolTechnicals s;
    s.symbol = "EURUSD";
    s.digits = 5;
    s.score = -12;
    s.score_label = "mildly bearish";
    s.daily_atr_pct = 0.812;
    s.prev_day = Range{1.09, 1.08, 1.085};
    s.expected_range = Range{1.095, 1.075, std::nullopt};
    s.pivots = Pivots{1.085, 1.09, 1.095, 1.08, 1.075};
    s.closes_d1 = {1.08, 1.085};
    Timeframe h1;
    h1.timeframe = "H1";
    h1.bars = 300;
    h1.last_time = "2026.12.16 07:00";
    h1.close = 1.085;
    h1.ema20 = 1.0849;
    h1.trend = market::Trend::Down;
    h1.resistance = {1.09, 1.095};
    h1.support = {1.082};
    h1.structure = "lower_lows";
    h1.regime = "trending";
    h1.panel = {"RSI(14): rsi 44.1 -> neutral"};
    h1.panel_consensus = PanelConsensus{2, 5, 1, -33, "bearish"};
    Timeframe d1;
    d1.timeframe = "D1";
    d1.bars = 60;
    d1.last_time = "2026.12.15";
    d1.close = 1.0;
    s.timeframes = {h1, d1};
    return s;
}

TEST(SymbolTechnicalsForm, WritesSortedKeysWithoutDailyClosesAndReadsBack) {
    const std::string text = symbol_technicals_json({sample()});
    // Keys in byte order, closes never written, an empty panel and a missing consensus left out.
    EXPECT_EQ(text.find("closes_d1"), std::string::npos);
    EXPECT_EQ(text.rfind("[{\"daily_atr_pct\":0.812,\"digits\":5,\"error\":null,\"expected_range\":{\"close\":null,", 0),
              0u)
        << text;
    EXPECT_NE(text.find("\"panel_consensus\":{\"bearish\":5,\"bullish\":2,\"label\":\"bearish\",\"neutral\":1,\"score\":-33}"),
              std::string::npos);
    const auto d1_at = text.find("\"timeframe\":\"D1\"");
    ASSERT_NE(d1_at, std::string::npos);
    EXPECT_EQ(text.find("\"panel\"", text.rfind('{', d1_at)), std::string::npos);

    auto back = read_symbol_technicals(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->size(), 1u);
    const auto& r = (*back)[0];
    EXPECT_EQ(r.symbol, "EURUSD");
    EXPECT_EQ(r.score, -12);
    EXPECT_TRUE(r.closes_d1.empty());
    ASSERT_EQ(r.timeframes.size(), 2u);
    EXPECT_EQ(r.timeframes[0].trend, market::Trend::Down);
    ASSERT_TRUE(r.timeframes[0].panel_consensus.has_value());
    EXPECT_EQ(r.timeframes[0].panel_consensus->score, -33);
    EXPECT_FALSE(r.expected_range->close.has_value());
    EXPECT_EQ(r.prev_day->close, 1.085);
    // Writing what was read gives the same text.
    EXPECT_EQ(symbol_technicals_json(*back), text);
    // The value path reads the same.
    auto from_value = read_symbol_technicals_value(symbol_technicals_value({sample()}));
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(symbol_technicals_json(*from_value), text);
}

TEST(SymbolTechnicalsForm, AbsentOptionalFieldsDefaultAndDailyClosesAreRead) {
    auto r = read_symbol_technicals(
        R"([{"symbol":"X","digits":2,"timeframes":[{"timeframe":"H4","bars":3,"last_time":"t","close":2,)"
        R"("trend":"range","resistance":[],"support":[]}],"closes_d1":[1,2.5],"extra":{"any":1}}])");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const auto& s = (*r)[0];
    EXPECT_EQ(s.closes_d1, (std::vector<double>{1, 2.5}));
    EXPECT_FALSE(s.score.has_value());
    EXPECT_EQ(s.score_label, "");
    EXPECT_EQ(s.timeframes[0].structure, "");
    EXPECT_FALSE(s.timeframes[0].squeeze);
    // The positional form in declaration order.
    auto p = read_symbol_technicals(R"([["Y",3,[["M5",1,"t",1.5,null,null,null,null,null,null,"up",null,null,[],[]]]]])");
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ((*p)[0].timeframes[0].trend, market::Trend::Up);
}

TEST(SymbolTechnicalsForm, ReaderRefusals) {
    struct Case {
        const char* text;
        const char* message_start;
    };
    const Case cases[] = {
        {R"([{"symbol":"X","digits":2}])", "missing field `timeframes`"},
        {R"([{"symbol":"X","symbol":"Y","digits":2,"timeframes":[]}])", "duplicate field `symbol`"},
        {R"([{"symbol":"X","digits":-1,"timeframes":[]}])", "invalid value: integer `-1`, expected u32"},
        {R"([{"symbol":"X","digits":2,"timeframes":[],"score":1.5}])", "invalid type: floating point `1.5`, expected i32"},
        {R"([{"symbol":"X","digits":2,"timeframes":[{"timeframe":"H1","bars":1,"last_time":"t","close":1,"trend":"sideways","resistance":[],"support":[]}]}])",
         "unknown variant `sideways`"},
        {R"([{"symbol":"X","digits":2,"timeframes":[],"pivots":{"p":1,"r1":1,"r2":1,"s1":1}}])", "missing field `s2`"},
        {R"([{"symbol":"X","digits":2,"timeframes":[],"prev_day":{"high":1}}])", "missing field `low`"},
        {R"({"symbol":"X"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = read_symbol_technicals(std::string_view(c.text));
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message.rfind(c.message_start, 0), 0u) << c.text << " -> " << r.error().message;
    }
}

}  // namespace
}  // namespace corvane::brief
