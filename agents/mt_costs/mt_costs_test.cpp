#include "agents/mt_costs/mt_costs.hpp"

#include <gtest/gtest.h>

namespace corvane::mt_costs {
namespace {

TEST(MtCosts, MarketNamesThatCanBeSent) {
    EXPECT_FALSE(market_name_refusal("EURUSD.m").has_value());
    EXPECT_EQ(market_name_refusal("EURUSD|CLOSE_ALL"), "that isn't a symbol MetaTrader could have");
    EXPECT_EQ(market_name_refusal(std::string("EUR\0USD", 7)), "that isn't a symbol MetaTrader could have");
    EXPECT_EQ(market_name_refusal("EUR\rUSD"), "that isn't a symbol MetaTrader could have");
    EXPECT_FALSE(market_name_refusal(std::string(64, 'A')).has_value());
    EXPECT_EQ(market_name_refusal(std::string(65, 'A')), "a market name is at most 64 characters");
}

TEST(MtCosts, QuoteFieldsToAReading) {
    struct Case {
        QuoteFields fields;
        std::optional<double> spread;
        std::string unit;
        std::optional<double> swap_long;
    } cases[] = {
        {{{"BID", "1.10000"}, {"ASK", "1.10012"}, {"POINT", "0.00001"}}, 12.0, "", std::nullopt},
        {{{"BID", "0.5"}, {"ASK", "12.75"}, {"POINT", "1"}}, 12.3, "", std::nullopt},  // 12.25: halves away
        {{{"BID", "0.5"}, {"ASK", "12.74"}, {"POINT", "1"}}, 12.2, "", std::nullopt},
        {{{"BID", "1.1"}, {"ASK", "1.0"}, {"POINT", "0.00001"}, {"SPREAD", "17"}}, 17.0, "", std::nullopt},
        {{{"BID", "1.1"}, {"ASK", "1.0"}, {"POINT", "0.00001"}, {"SPREAD", "-1"}}, std::nullopt, "", std::nullopt},
        {{{"BID", "x"}, {"SPREAD", "9"}, {"SWAP_UNIT", " points "}, {"SWAP_LONG", "-3.5"}, {"SWAP_SHORT", "nan"}},
         9.0, "POINTS", -3.5},
        {{{"SWAP_LONG", "-3.5"}, {"SWAP_SHORT", "1"}}, std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = reading_from_quote(c.fields, 77);
        EXPECT_EQ(r.at_ms, 77);
        EXPECT_EQ(r.spread_points, c.spread);
        EXPECT_EQ(r.swap_unit, c.unit);
        EXPECT_EQ(r.swap_long, c.swap_long);
    }
}

TEST(MtCosts, StoredReadingForms) {
    MtCostsReading r{5, 12.5, "POINTS", -3.0, std::nullopt};
    EXPECT_EQ(write_mt_costs_reading(r), R"({"at_ms":5,"spread_points":12.5,"swap_unit":"POINTS","swap_long":-3.0,"swap_short":null})");
    EXPECT_EQ(read_mt_costs_reading(write_mt_costs_reading(r)), r);
    auto empty = read_mt_costs_reading("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->at_ms, 0);
    EXPECT_EQ(empty->swap_unit, "");
    EXPECT_FALSE(read_mt_costs_reading(R"({"at_ms":1,"at_ms":2})").has_value());
    EXPECT_FALSE(read_mt_costs_reading(R"({"at_ms":"soon"})").has_value());
    EXPECT_FALSE(read_mt_costs_reading(R"({"at_ms":1} x)").has_value());
    EXPECT_EQ(mt_costs_key("EURUSD"), "mt_costs:EURUSD");
}

TEST(MtCosts, RowsBySourceOfEachFigure) {
    RowInputs in;
    in.symbol = "EURUSD";
    in.now_ms = 1000;
    // Offline, never read.
    auto never = costs_fill_row(in);
    EXPECT_FALSE(never.spread.has_value());
    EXPECT_EQ(never.spread_note, "No spread recorded for this market yet and MetaTrader isn't connected: unknown.");
    EXPECT_EQ(never.swap_note, "MetaTrader isn't connected and this market's swap was never read: unknown.");
    EXPECT_FALSE(never.live);
    // Connected but the quote failed.
    in.connected = true;
    EXPECT_EQ(costs_fill_row(in).swap_note,
              "MetaTrader didn't return a quote for EURUSD just now. MetaTrader isn't connected and this market's swap "
              "was never read: unknown.");
    // Live, one sample recorded already.
    in.live = true;
    in.reading = MtCostsReading{1000, 12.0, "POINTS", -3.5, 1.25};
    in.spreads = {1, 12.0, 12.0, 900};
    auto live = costs_fill_row(in);
    EXPECT_EQ(live.spread->source, "typical of 1 quote the app recorded (routine worst hour 12 points)");
    EXPECT_EQ(live.spread->at_ms, 900);
    EXPECT_EQ(live.swap_long->source, "MetaTrader's symbol data, just read");
    EXPECT_EQ(live.swap_short->value, 1.25);
    EXPECT_EQ(live.swap_note, "");
    // Stored, no samples.
    in.connected = in.live = false;
    in.spreads = {};
    auto stored = costs_fill_row(in);
    EXPECT_EQ(stored.spread->source, "one quote's spread (no spreads recorded yet, so it may not be typical)");
    EXPECT_EQ(stored.swap_long->source, "MetaTrader's symbol data, last read (it can change daily)");
    EXPECT_EQ(stored.swap_note, "Not connected now: this is the last swap read; brokers change swaps often.");
    in.reading->swap_short.reset();
    EXPECT_EQ(costs_fill_row(in).swap_note, "MetaTrader sent the swap unit but not both swaps: the missing side is unknown.");
    in.reading->swap_unit = "";
    EXPECT_EQ(costs_fill_row(in).swap_note, "This EA doesn't report swaps (it needs Gantrel 2.25 or later): unknown.");
    // Another unit: measured on closed trades.
    in.reading->swap_unit = "MONEY";
    EXPECT_TRUE(needs_measured_swaps(in.reading));
    in.measured_long = MeasuredSwap{-4.1, 3};
    auto one = costs_fill_row(in);
    EXPECT_EQ(one.swap_long->source,
              "measured from 3 of your closed trades held overnight (last 90 days, Wednesday as the triple night)");
    EXPECT_FALSE(one.swap_short.has_value());
    EXPECT_TRUE(one.swap_note.ends_with("Only one side could be measured from your own trades; the other is unknown."));
    in.measured_long.reset();
    EXPECT_TRUE(costs_fill_row(in).swap_note.ends_with("too few to measure it either (3 per side needed): unknown. "
                                                       "Enter it in points yourself if you know it."));
    const std::string json = costs_fill_rows_json({live});
    EXPECT_TRUE(json.starts_with(R"([{"symbol":"EURUSD","spread":{"value":12.0,"source":"typical of 1 quote)")) << json;
    EXPECT_NE(json.find(R"("triple_swap_day":null,"triple_note":"MetaTrader doesn't tell the app)"), std::string::npos);
    EXPECT_TRUE(json.ends_with(R"(,"live":true}])"));
}

}  // namespace
}  // namespace corvane::mt_costs
