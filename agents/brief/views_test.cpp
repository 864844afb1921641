#include "agents/brief/views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::brief {
namespace {

TEST(Normalise, ChoicesConvictionAndLevels) {
    SymbolView v;
    v.bias = " Bullish ";
    v.confidence = "";
    v.conviction = 5;
    v.support = {1.08, std::nan(""), 1.07};
    v.resistance = {std::numeric_limits<double>::infinity()};
    v.trade_idea.direction = "LONG";
    v.trade_idea.entry = 1.10;
    v.trade_idea.stop = 1.09;
    v.trade_idea.target = 1.12;
    v.trade_idea.probability = 0;
    auto n = normalise_symbol_view(v);
    EXPECT_EQ(n.bias, "bullish");
    EXPECT_EQ(n.confidence, "low");
    EXPECT_EQ(n.conviction, 3);
    EXPECT_EQ(n.support, (std::vector<double>{1.08, 1.07}));
    EXPECT_TRUE(n.resistance.empty());
    EXPECT_EQ(n.trade_idea.direction, "long");
    EXPECT_EQ(n.trade_idea.probability, 1);
    v.bias = "BULL";
    v.conviction = -7;
    EXPECT_EQ(normalise_symbol_view(v).bias, "neutral");
    EXPECT_EQ(normalise_symbol_view(v).conviction, -3);
}

TEST(Normalise, TradeIdeaLevelChecks) {
    struct Case {
        const char* direction;
        double entry, stop, target;
        std::int64_t probability;
        const char* rationale;
        const char* want_direction;
        std::int64_t want_probability;
        const char* want_rationale;
    };
    const Case cases[] = {
        {"long", 1.10, 1.11, 1.12, 50, "", "none", 0, "Levels were inconsistent, so no trade."},
        {"long", 1.10, 1.11, 1.12, 50, "Breakout play", "none", 0, "Breakout play"},
        {"short", 1.10, 1.11, 1.08, 99, "", "short", 95, ""},
        {"short", 1.10, 1.11, 1.08, 0, "", "short", 1, ""},
        {"short", 1.10, 1.11, 0, 50, "", "none", 0, "Levels were inconsistent, so no trade."},
        {"none", 1.10, 1.09, 1.12, 50, "Quiet", "none", 0, "Quiet"},
        {"sideways", 1.10, 1.09, 1.12, 50, "", "none", 0, ""},
    };
    for (const auto& c : cases) {
        SymbolView v;
        v.trade_idea = TradeIdea{c.direction, c.entry, c.stop, c.target, c.probability, c.rationale};
        auto t = normalise_symbol_view(v).trade_idea;
        EXPECT_EQ(t.direction, c.want_direction) << c.direction << " " << c.rationale;
        EXPECT_EQ(t.probability, c.want_probability) << c.direction;
        EXPECT_EQ(t.rationale, c.want_rationale) << c.direction;
        if (t.direction == "none") {
            EXPECT_EQ(t.entry + t.stop + t.target, 0);
        }
    }
}

TEST(Normalise, ScenarioProbabilities) {
    using V = std::vector<std::int64_t>;
    const std::pair<V, V> cases[] = {
        {{50, 30, 30}, {45, 27, 27}},
        {{60, -10}, {100, 0}},
        {{1, 1, 1}, {33, 33, 33}},
        {{0, -5}, {0, -5}},
        {{}, {}},
        // Absurd model values are clamped before summing: no overflow, the larger still wins.
        {{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 10}, {50, 50, 0}},
    };
    for (const auto& [in, want] : cases) {
        SymbolView v;
        for (auto p : in) v.scenarios.push_back(Scenario{"a", "b", p});
        V got;
        for (const auto& s : normalise_symbol_view(v).scenarios) got.push_back(s.probability);
        EXPECT_EQ(got, want);
    }
}

TEST(Normalise, BriefOrdersViewsAndEventsAndCleansMacro) {
    Brief b;
    for (const char* s : {"XAUUSD", "GBPUSD", "EURUSD"}) {
        SymbolView v;
        v.symbol = s;
        b.symbols.push_back(v);
    }
    b.macro.push_back(MacroView{" eur ", "Hawkish", "", "", "", "", 5, ""});
    b.macro.push_back(MacroView{"usd", "neutral-ish", "", "", "", "", -7, ""});
    b.key_events = {
        {"2026-11-05T09:00:00Z", "EUR", "a", "medium", ""}, {"2026-11-05T14:00:00Z", "USD", "b", " High ", ""},
        {"2026-11-05T08:00:00Z", "JPY", "c", "low", ""},    {"2026-11-05 12:30:00+01:00", "USD", "d", "high", ""},
        {"2026-11-05T13:30", "GBP", "e", "critical", ""},
    };
    auto n = normalise_brief(b, {"eurusd", "XAUUSD"});
    ASSERT_EQ(n.symbols.size(), 3u);
    EXPECT_EQ(n.symbols[0].symbol, "EURUSD");
    EXPECT_EQ(n.symbols[1].symbol, "XAUUSD");
    EXPECT_EQ(n.symbols[2].symbol, "GBPUSD");
    EXPECT_EQ(n.macro[0].currency, "EUR");
    EXPECT_EQ(n.macro[0].score, 2);
    EXPECT_EQ(n.macro[0].policy_stance, "hawkish");
    EXPECT_EQ(n.macro[1].policy_stance, "neutral");
    EXPECT_EQ(n.macro[1].score, -2);
    std::vector<std::string> order;
    for (const auto& e : n.key_events) order.push_back(e.event);
    // "e" has an unusable time and a fallback importance of medium: empty times sort first.
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "e", "a", "c"}));
    EXPECT_EQ(n.key_events[0].time_utc, "2026-11-05 12:30:00+01:00");
    EXPECT_EQ(n.key_events[2].time_utc, "");
    EXPECT_EQ(n.key_events[2].importance, "medium");
}

TEST(Normalise, Rfc3339) {
    for (const char* ok : {"2026-11-05T13:30:00Z", "2026-11-05 13:30:00Z", "2026-11-05t13:30:00.123+05:30",
                           "2024-02-29T00:00:00-00:00"})
        EXPECT_TRUE(is_rfc3339(ok)) << ok;
    for (const char* bad : {"2026-11-05T13:30", "2026-11-05T13:30:00", "2025-02-29T00:00:00Z", "2026-13-05T13:30:00Z",
                            "2026-11-05T13:30:00.Z", "2026-11-05T13:30:00+0530", "", "05/11/2026 13:30:00Z"})
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

TEST(Normalise, WatchlistCurrencies) {
    EXPECT_EQ(watchlist_currencies({"EURUSD", "GBPUSD", "USDJPY"}), (std::vector<std::string>{"EUR", "USD", "GBP", "JPY"}));
    EXPECT_TRUE(watchlist_currencies({}).empty());
}

}  // namespace
}  // namespace corvane::brief
