#include "agents/market/strength.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace corvane::market {
namespace {

using Pair = std::optional<std::pair<std::string, std::string>>;

TEST(Strength, ParseCurrencyPair) {
    struct Case {
        const char* symbol;
        Pair want;
    };
    const Case cases[] = {
        {"eurusd.m", std::pair{"EUR", "USD"}}, {"#EURUSDm", std::pair{"EUR", "USD"}},
        {"FX.GBPJPY", std::pair{"GBP", "JPY"}}, {" usdchf ", std::pair{"USD", "CHF"}},
        {"EUR/USD", std::nullopt},             {"EURUSDMICRO", std::nullopt},
        {"EUREUR", std::nullopt},              {"XAUUSD", std::nullopt},
        {"", std::nullopt},                    {"EURUSDPRO", std::pair{"EUR", "USD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_currency_pair(c.symbol), c.want) << c.symbol;
    ASSERT_EQ(standard_pair_names().size(), 28u);
    EXPECT_EQ(standard_pair_names().front(), "EURGBP");
    EXPECT_EQ(standard_pair_names()[3], "EURUSD");
    EXPECT_EQ(standard_pair_names().back(), "CHFJPY");
}

TEST(Strength, SelectPairs) {
    const BrokerSymbol symbols[] = {
        {"EURUSD", "full", false}, {"EURUSD.pro", "full", true},  // Market Watch wins
        {"GBPUSD", "full", true},  {"GBPUSDm", "full", true},     // six letters win
        {"USDEUR", "full", false},                                 // same key as EURUSD, loses
        {"AUDJPY", "disabled", true},                              // never chosen
        {"JPYCHF", "full", true},                                  // only the reverse direction offered
    };
    auto sel = select_strength_pairs(symbols);
    EXPECT_EQ(sel.pairs, (std::vector<SelectedPair>{{"JPYCHF", "JPY", "CHF"},
                                                    {"EURUSD.pro", "EUR", "USD"},
                                                    {"GBPUSD", "GBP", "USD"}}));
    EXPECT_EQ(sel.not_offered.size(), 25u);
    EXPECT_EQ(std::count(sel.not_offered.begin(), sel.not_offered.end(), "CHFJPY"), 0);
    EXPECT_EQ(std::count(sel.not_offered.begin(), sel.not_offered.end(), "AUDJPY"), 1);
}

TEST(Strength, PctChanges) {
    const std::vector<double> v{100, 0, 110, 121};
    EXPECT_TRUE(pct_changes(v, 0, 24).empty());
    EXPECT_TRUE(pct_changes(v, 4, 24).empty());
    auto c = pct_changes(v, 1, 24);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_DOUBLE_EQ(c[0], -100);
    EXPECT_DOUBLE_EQ(c[1], 0);  // from a zero price
    EXPECT_NEAR(c[2], 10, 1e-9);
    EXPECT_EQ(pct_changes(v, 1, 2).size(), 2u);
}

// A pair whose last change over one bar is `units` times its ATR in percent of price.
StrengthPair pair_moving(std::string base, std::string quote, double units) {
    StrengthPair p;
    p.base = base;
    p.quote = quote;
    p.symbol = base + quote;
    p.closes = {1.0, 1.0 + units * 0.01};
    p.atr = 0.01 * p.closes.back();
    return p;
}

TEST(Strength, MeterScoresAndMatrix) {
    for (auto [units, want] : {std::pair{1.0, 50.0}, {2.0, 100.0}, {3.0, 100.0}}) {
        const StrengthPair one[] = {pair_moving("EUR", "USD", units)};
        auto m = compute_meter(one, 1);
        ASSERT_EQ(m.currencies.size(), 2u);
        EXPECT_EQ(m.currencies[0].currency, "EUR");
        EXPECT_DOUBLE_EQ(m.currencies[0].score, want);
        EXPECT_DOUBLE_EQ(m.currencies[1].score, -want);
        EXPECT_EQ(m.currencies[0].history, std::vector<double>{want});
        ASSERT_TRUE(m.strongest_vs_weakest);
        EXPECT_EQ(m.strongest_vs_weakest->label, "EUR/USD");
        EXPECT_EQ(m.strongest_vs_weakest->symbol, "EURUSD");
    }
    StrengthPair eurusd;
    eurusd.base = "EUR";
    eurusd.quote = "USD";
    eurusd.symbol = "EURUSD";
    eurusd.closes = {1.0, 1.01};
    eurusd.atr = 0.005;
    const StrengthPair pairs[] = {eurusd};
    auto m = compute_meter(pairs, 1);
    EXPECT_EQ(m.matrix[1][0], 1.0);     // EUR row, USD column
    EXPECT_EQ(m.matrix[0][1], -0.990);  // the reverse
    EXPECT_FALSE(m.matrix[0][0]);
    EXPECT_FALSE(m.matrix[2][3]);
    EXPECT_EQ(m.pairs_used, 1u);

    // Equal scores: no strongest-vs-weakest, listed in code order; unusable pairs left out.
    StrengthPair flat = pair_moving("GBP", "JPY", 0);
    StrengthPair no_atr = pair_moving("AUD", "NZD", 1);
    no_atr.atr.reset();
    StrengthPair gold = pair_moving("XAU", "USD", 1);
    const StrengthPair mixed[] = {flat, no_atr, gold};
    auto f = compute_meter(mixed, 1);
    ASSERT_EQ(f.currencies.size(), 2u);
    EXPECT_EQ(f.currencies[0].currency, "GBP");
    EXPECT_EQ(f.currencies[1].currency, "JPY");
    EXPECT_FALSE(f.strongest_vs_weakest);
    EXPECT_EQ(compute_meter({}, 1), Meter{});

    JsonWriter w;
    write_meter(w, m);
    auto doc = parse_json(w.take());
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["matrix"][1][0], 1.0);
    EXPECT_TRUE((*doc)["matrix"][0][0].is_null());
    EXPECT_EQ((*doc)["strongest_vs_weakest"]["label"], "EUR/USD");
}

TEST(Strength, LinesAndCache) {
    Meter m;
    m.currencies = {{"USD", {}, 42.3, 0, 2}, {"EUR", {}, -0.4, 0, 1}, {"JPY", {}, -62.5, 0, 1}};
    m.pairs_used = 3;
    m.strongest_vs_weakest = StrongestVsWeakest{"USD", "JPY", "USDJPY", "USD/JPY"};
    EXPECT_EQ(meter_line(m, Window::FourHours, 3),
              "Currency strength (last 4 hours, ATR-normalised, -100..+100, 3 pairs, read 3 min ago): USD +42, EUR -0, "
              "JPY -62; strongest vs weakest USD/JPY");
    store_cached_meter(1'000'000, Window::Day, m);
    auto line = cached_meter_line(1'000'000 + 20 * 60'000);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("(last 24 hours,"), std::string::npos);
    EXPECT_NE(line->find("read 20 min ago"), std::string::npos);
    EXPECT_FALSE(cached_meter_line(1'000'000 + 21 * 60'000));
    store_cached_meter(1'000'000, Window::Day, Meter{});
    EXPECT_FALSE(cached_meter_line(1'000'001));
    EXPECT_EQ(window_from_key("4h"), Window::FourHours);
    EXPECT_FALSE(window_from_key("2h"));
}

}  // namespace
}  // namespace corvane::market
