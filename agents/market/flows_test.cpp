#include "agents/market/flows.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "agents/market/bars.hpp"
#include "agents/market/positioning.hpp"
#include "agents/market/store.hpp"
#include "agents/market/yields.hpp"
#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

std::string iso(std::int64_t day_number) {
    int y = 0, m = 0, d = 0;
    civil_from_days(day_number, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

const std::int64_t kFirstReport = days_from_civil(2020, 1, 7);

class Flows : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        clear_flows_cache();
    }
    // Weekly reports with a net of `net(k)` percent of an open interest of 1000 (growing 2 % a week).
    template <class Net>
    void reports(std::string_view market, int count, Net net, int gap_days = 7) {
        std::vector<CotReportRow> rows;
        double oi = 1000;
        for (int k = 0; k < count; ++k) {
            double n = net(k);
            rows.push_back({iso(kFirstReport + k * gap_days), oi, n * oi / 100, 0, std::nullopt, std::nullopt});
            oi *= 1.02;
        }
        ASSERT_TRUE(store_cot_reports(shared(), market, rows));
    }
    // Daily closes from the first report on, rising 0.1 % a day.
    void bars(std::string_view symbol, int days) {
        std::vector<Bar> list;
        double c = 1.1;
        for (int d = -10; d < days; ++d) {
            list.push_back({format_mt_time((kFirstReport + d) * 86400), c, c * 1.01, c * 0.99, c, 0});
            c *= 1.001;
        }
        ASSERT_TRUE(store_bars(shared(), symbol, "D1", 5, kSourceMetaTrader, list, 1));
    }
    void yields(std::string_view series, int count, double start, double step) {
        std::vector<YieldRow> rows;
        for (int k = 0; k < count; ++k) rows.push_back({iso(kFirstReport + k), start + step * k});
        ASSERT_TRUE(store_yields(shared(), series, rows));
    }
};

TEST_F(Flows, PositioningNeedsFiftyTwoReports) {
    reports("099741", 51, [](int k) { return k % 10; });
    EXPECT_FALSE(flows_read(shared(), "EURUSD", 1000).positioning);
    clear_flows_cache();
    reports("099741", 52, [](int k) { return k % 10; });
    auto read = flows_read(shared(), "EURUSD", 1000);
    ASSERT_TRUE(read.positioning);
    EXPECT_FALSE(read.positioning->edge);  // the history never includes the latest report
    EXPECT_EQ(read.positioning->who, "leveraged funds");
    EXPECT_EQ(read.positioning->as_of, iso(kFirstReport + 51 * 7));
    EXPECT_DOUBLE_EQ(read.positioning->net_pct, 1.0);     // 51 % 10
    EXPECT_DOUBLE_EQ(read.positioning->change_4w, -6.0);  // 1 - 7
}

TEST_F(Flows, PairsOfPositioning) {
    reports("097741", 60, [](int) { return -20.0; });
    auto usdjpy = flows_read(shared(), "USDJPY", 1000);
    ASSERT_TRUE(usdjpy.positioning);
    EXPECT_DOUBLE_EQ(usdjpy.positioning->net_pct, 20.0);
    EXPECT_DOUBLE_EQ(usdjpy.positioning->percentile, 100.0);
    EXPECT_EQ(usdjpy.positioning->crowded, "crowded long");

    EXPECT_FALSE(flows_read(shared(), "EURJPY", 1000).positioning);  // no EUR reports
    reports("099741", 60, [](int k) { return 10.0 + k; });
    clear_flows_cache();
    auto eurjpy = flows_read(shared(), "EURJPY", 1000);
    ASSERT_TRUE(eurjpy.positioning);
    EXPECT_DOUBLE_EQ(eurjpy.positioning->net_pct, 10.0 + 59 + 20);
    ASSERT_TRUE(eurjpy.open_interest);
    ASSERT_EQ(eurjpy.open_interest->legs.size(), 2u);
    EXPECT_EQ(eurjpy.open_interest->legs[0].asset, "EUR");
    EXPECT_EQ(eurjpy.open_interest->legs[1].asset, "JPY");
    EXPECT_DOUBLE_EQ(eurjpy.open_interest->legs[0].change_4w_pct, 8.2);  // 1.02^4
    EXPECT_DOUBLE_EQ(eurjpy.open_interest->week_oi_pct, 2.0);
    EXPECT_FALSE(eurjpy.open_interest->week_price_pct);  // no bars
    EXPECT_FALSE(eurjpy.rates);
}

TEST_F(Flows, OpenInterestWeekAndHistory) {
    reports("099741", 60, [](int) { return 5.0; });
    bars("EURUSDm", 600);  // the broker's spelling: bars are found under it
    auto read = flows_read(shared(), " EURUSDm ", 1000);
    ASSERT_TRUE(read.open_interest);
    ASSERT_TRUE(read.open_interest->week_price_pct);
    EXPECT_NEAR(*read.open_interest->week_price_pct, 0.7, 0.01);
    EXPECT_EQ(read.open_interest->state, "new buying");
    ASSERT_TRUE(read.open_interest->edge);
    EXPECT_EQ(read.open_interest->edge->horizon, "4 weeks");
    EXPECT_DOUBLE_EQ(read.open_interest->edge->up_pct, 100.0);
    ASSERT_TRUE(read.positioning);
    ASSERT_TRUE(read.positioning->edge);
    EXPECT_EQ(read.positioning->edge->samples, 8u);  // reports 52 to 59, all in the top band
    EXPECT_DOUBLE_EQ(read.positioning->edge->base_up_pct, 100.0);

    // The last two reports 11 days apart: no open-interest part at all.
    ASSERT_TRUE(store_cot_reports(shared(), "099741",
                                  {{iso(kFirstReport + 59 * 7 + 11), 5000, 1, 0, std::nullopt, std::nullopt}}));
    clear_flows_cache();
    EXPECT_FALSE(flows_read(shared(), "EURUSDm", 1000).open_interest);
}

TEST_F(Flows, SmallWeekHasNoState) {
    // Open interest +0.9 % and price about +0.7 %: too small to read.
    std::vector<CotReportRow> rows;
    for (int k = 0; k < 6; ++k) rows.push_back({iso(kFirstReport + k * 7), 1000.0 + (k == 5 ? 9 : 0), 1, 0, {}, {}});
    ASSERT_TRUE(store_cot_reports(shared(), "099741", rows));
    bars("EURUSD", 60);
    auto read = flows_read(shared(), "EURUSD", 1000);
    ASSERT_TRUE(read.open_interest);
    EXPECT_DOUBLE_EQ(read.open_interest->week_oi_pct, 0.9);
    EXPECT_EQ(read.open_interest->state, "");
}

TEST_F(Flows, RatesSeriesChoice) {
    yields("USD.REAL10", 40, 2.0, -0.01);
    bars("XAUUSD", 60);
    auto gold = flows_read(shared(), "XAUUSD", 1000);
    ASSERT_TRUE(gold.rates);
    EXPECT_EQ(gold.rates->tenor, "US 10-year real");
    EXPECT_DOUBLE_EQ(gold.rates->level, 1.61);
    EXPECT_DOUBLE_EQ(gold.rates->change_20d_bp, 20.0);  // falling real yields favour the metal
    EXPECT_DOUBLE_EQ(gold.rates->change_5d_bp, 5.0);
    ASSERT_TRUE(gold.rates->edge);
    EXPECT_EQ(gold.rates->edge->horizon, "a week");

    yields("EUR.2Y", 20, 3.0, 0.0);
    yields("USD.2Y", 40, 4.0, 0.0);
    yields("EUR.5Y", 30, 2.5, 0.01);
    yields("USD.5Y", 30, 4.0, 0.0);
    auto eurusd = flows_read(shared(), "EURUSD", 1000);
    ASSERT_TRUE(eurusd.rates);
    EXPECT_EQ(eurusd.rates->tenor, "5-year");
    EXPECT_DOUBLE_EQ(eurusd.rates->level, -1.21);
    EXPECT_EQ(eurusd.rates->as_of, iso(kFirstReport + 29));
    EXPECT_FALSE(flows_read(shared(), "AUDUSD", 1000).rates);
}

TEST_F(Flows, CacheAndSymbolsWithoutPair) {
    EXPECT_EQ(flows_read(shared(), "US500", 1000), FlowRead{});
    reports("099741", 52, [](int) { return 5.0; });
    auto first = flows_read(shared(), "eurusd ", 1000);
    ASSERT_TRUE(first.positioning);
    reports("099741", 60, [](int) { return 7.0; });
    EXPECT_EQ(flows_read(shared(), "EURUSD", 1000 + 1'799'999), first);  // the same entry, still fresh
    EXPECT_DOUBLE_EQ(flows_read(shared(), "EURUSD", 1000 + 1'800'000).positioning->net_pct, 7.0);
    reports("099741", 61, [](int) { return 8.0; });
    clear_flows_cache();
    EXPECT_DOUBLE_EQ(flows_read(shared(), "EURUSD", 1000 + 1'800'001).positioning->net_pct, 8.0);
}

TEST_F(Flows, JsonForm) {
    reports("099741", 52, [](int) { return -12.3; });
    auto read = flows_read(shared(), "EURUSD", 1000);
    JsonWriter w;
    write_flow_read(w, read);
    auto doc = parse_json(w.take());
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)["rates"].is_null());
    EXPECT_TRUE((*doc)["positioning"]["edge"].is_null());
    EXPECT_EQ((*doc)["positioning"]["net_pct"], -12.3);
    EXPECT_EQ((*doc)["open_interest"]["week_price_pct"], nullptr);
    EXPECT_EQ((*doc)["summary"], read.summary);
}

TEST_F(Flows, FundamentalSeries) {
    reports("099741", 60, [](int k) { return k; });
    reports("092741", 60, [](int) { return 4.0; });
    auto eur = fundamental_series(shared(), "EURUSD");
    ASSERT_EQ(eur.funds.size(), 9u);
    EXPECT_EQ(eur.funds[0].day, kFirstReport + 51 * 7 + 6);
    EXPECT_NEAR(eur.funds[0].net, 51.0, 1e-9);
    EXPECT_TRUE(eur.rates.empty());
    auto chf = fundamental_series(shared(), "USDCHF");
    ASSERT_FALSE(chf.funds.empty());
    EXPECT_NEAR(chf.funds[0].net, -4.0, 1e-9);

    // One side's 2-year series too short; the two 5-year series share 21 days: one point.
    yields("GBP.5Y", 21, 4.0, 0.01);
    yields("USD.5Y", 21, 4.0, 0.0);
    yields("USD.2Y", 40, 4.0, 0.0);
    auto gbp = fundamental_series(shared(), "GBPUSD");
    ASSERT_EQ(gbp.rates.size(), 1u);
    EXPECT_EQ(gbp.rates[0].day, kFirstReport + 20 + 1);
    EXPECT_NEAR(gbp.rates[0].change_bp, 20.0, 1e-9);

    yields("USD.REAL10", 21, 2.0, 0.01);
    auto gold = fundamental_series(shared(), "GOLD");
    ASSERT_EQ(gold.rates.size(), 1u);
    EXPECT_NEAR(gold.rates[0].change_bp, -20.0, 1e-9);
    reports("112741", 60, [](int) { return 1.0; });
    auto nzd = fundamental_series(shared(), "NZDUSD");  // a market, but no NZD yields
    EXPECT_EQ(nzd.funds.size(), 9u);
    EXPECT_TRUE(nzd.rates.empty());
}

TEST(FlowsHelpers, PairSeriesAndPercentile) {
    DayValues a{{"2024-01-02", 5}, {"2024-01-09", 7}, {"bad", 1}};
    DayValues b{{"2024-01-09", 2}, {"2024-01-16", 3}};
    EXPECT_EQ(pair_series(a, b), (DayValues{{"2024-01-09", 5}}));
    EXPECT_EQ(pair_series(std::nullopt, b), (DayValues{{"2024-01-09", -2}, {"2024-01-16", -3}}));
    EXPECT_EQ(pair_series(a, std::nullopt), a);
    EXPECT_TRUE(pair_series(std::nullopt, std::nullopt).empty());
    auto pts = dated_series(a);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].day, days_from_civil(2024, 1, 2));

    std::vector<DatedPoint> many;
    for (int i = 0; i < 200; ++i) many.push_back({i, static_cast<double>(i % 3)});
    EXPECT_DOUBLE_EQ(trailing_percentile(many, 0), 100.0);
    EXPECT_DOUBLE_EQ(trailing_percentile(many, 2), 100.0);
    EXPECT_DOUBLE_EQ(trailing_percentile(many, 1), 100.0);
    EXPECT_DOUBLE_EQ(trailing_percentile(many, 3), 50.0);  // 0,1,2,0: two of four at or below 0
    EXPECT_DOUBLE_EQ(trailing_percentile(many, 199), 66.7);  // window of 156 ending at a 1
}

TEST(FlowsSummary, Sentences) {
    FlowRead read;
    read.positioning = PositioningRead{"2024-01-09", "leveraged funds", -12.3, 91.0, 2.1, "crowded long", {}};
    EXPECT_EQ(flows_summary("EURUSD", read),
              "Funds (CFTC, 9 Jan): leveraged funds net short EURUSD by 12.3% of open interest, 91st percentile of 3 "
              "years (crowded long), 4-week change +2.1.");
    read.positioning->edge = FlowEdge{19, 62.5, 50.25, "4 weeks"};
    EXPECT_EQ(flows_summary("EURUSD", read),
              "Funds (CFTC, 9 Jan): leveraged funds net short EURUSD by 12.3% of open interest, 91st percentile of 3 "
              "years (crowded long), 4-week change +2.1; after readings like this it was higher 4 weeks later 62% of "
              "19 times (base 50%), too few cases to lean on.");
    read.positioning->edge->samples = 20;
    EXPECT_TRUE(flows_summary("EURUSD", read).ends_with("of 20 times (base 50%)."));

    FlowRead oi;
    oi.open_interest = OpenInterestRead{"2024-11-26",
                                        {{"GBP", 1234567.4, 0, 3.25}, {"JPY", 999.5, 0, -0.04}},
                                        3.4,
                                        -0.26,
                                        "new selling",
                                        {}};
    EXPECT_EQ(flows_summary("GBPJPY", oi),
              "Open interest (CFTC futures, 26 Nov): GBP 1,234,567 contracts (+3.2% in 4 weeks), JPY 1,000 contracts "
              "(-0.0% in 4 weeks); report week GBPJPY down 0.3%, open interest up 3.4%: new selling in GBPJPY.");
    oi.open_interest->state = "";
    EXPECT_TRUE(flows_summary("GBPJPY", oi).ends_with("open interest up 3.4%: too small to read."));
    oi.open_interest->week_price_pct.reset();
    oi.open_interest->week_oi_pct = -0.04;
    EXPECT_TRUE(flows_summary("GBPJPY", oi).ends_with("; report week open interest down 0.0%."));

    FlowRead rates;
    rates.rates = RatesRead{"2024-03-01", "US 10-year real", 1.86, 0, 5.0, {}};
    EXPECT_EQ(flows_summary("XAUUSD", rates),
              "Rates (1 Mar): US 10-year real yield 1.86%, moved 5 bp in its favour over 20 days.");
    rates.rates = RatesRead{"2024-03-01", "2-year", -1.5, 0, 4.99, {}};
    EXPECT_EQ(flows_summary("EURUSD", rates), "Rates (1 Mar): 2-year yield spread -1.50 points, about flat over 20 days.");
    rates.rates->change_20d_bp = -5.0;
    EXPECT_TRUE(flows_summary("EURUSD", rates).ends_with("moved 5 bp against it over 20 days."));

    FlowRead all = read;
    all.rates = rates.rates;
    auto text = flows_summary("EURUSD", all);
    EXPECT_NE(text.find("(base 50%). Rates (1 Mar): "), std::string::npos) << text;
    EXPECT_EQ(flows_summary("EURUSD", FlowRead{}), "");
}

TEST(FlowsSummary, NumberForms) {
    struct Ord {
        double v;
        const char* want;
    };
    for (auto [v, want] : {Ord{62.5, "63rd"}, Ord{11.2, "11th"}, Ord{22.0, "22nd"}, Ord{0.4, "0th"}, Ord{100.0, "100th"},
                           Ord{1.0, "1st"}, Ord{12.6, "13th"}, Ord{113, "113th"}, Ord{101, "101st"}})
        EXPECT_EQ(ordinal_text(v), want) << v;
    EXPECT_EQ(grouped_whole(1234567.4), "1,234,567");
    EXPECT_EQ(grouped_whole(999.5), "1,000");
    EXPECT_EQ(grouped_whole(12), "12");
    EXPECT_EQ(grouped_whole(-1234.5), "-1,235");
    const SummaryGroup groups[] = {{"EURUSD", 0.35, 12}, {"GBPUSD", std::nullopt, 0}, {"USDJPY", std::nullopt, 3}};
    EXPECT_EQ(group_summary_line(groups), "EURUSD +0.35R (12), USDJPY +0.00R (3)");
    EXPECT_EQ(group_summary_line({}), "");
}

}  // namespace
}  // namespace corvane::market
