#include "agents/market/yields.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/market/positioning.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::market {
namespace {

TEST(YieldReaders, TreasuryCsv) {
    const std::string csv = "Date,1 Mo,2 Yr\r\n01/02/2024,5.55,4.33\r\n01/03/2024,5.54,\r\n"
                            "\"01/04/2024\",\"5.50\",\"4.30\"\n01/05/2024,5.5,N/A\n01/08/2024,5.5,100\n";
    auto col = treasury_column("Date,1 Mo,\"2 YR\"", "2 Yr");
    ASSERT_EQ(col, 2u);
    EXPECT_EQ(treasury_csv_rows(csv, *col), (std::vector<YieldRow>{{"2024-01-02", 4.33}, {"2024-01-04", 4.30}}));
    EXPECT_TRUE(treasury_csv_rows(csv, 7).empty());
    EXPECT_FALSE(treasury_column("Date,1 Mo", "5 Yr"));
}

TEST(YieldReaders, EcbColumns) {
    const std::string csv = "KEY,FREQ,TIME_PERIOD,OBS_VALUE\n"
                            "YC.B,B,2024-01-02,2.61\nYC.B,B,2024-01-03, -0.5 \nYC.B,B,2024-01-04\nYC.B,B,2024-1-5,2.0\n";
    auto d = csv_header_column("KEY,FREQ,TIME_PERIOD,OBS_VALUE", "TIME_PERIOD");
    auto k = csv_header_column("KEY,FREQ,TIME_PERIOD,OBS_VALUE\r", "OBS_VALUE");
    ASSERT_TRUE(d && k);
    EXPECT_EQ(column_csv_rows(csv, *d, *k), (std::vector<YieldRow>{{"2024-01-02", 2.61}, {"2024-01-03", -0.5}}));
}

TEST(YieldReaders, BankOfEngland) {
    const std::string csv = "DATE,IUDSNPY\n02 Jan 2024,3.8462\n03 Jan 2024 , 3.9 \nno comma here\n04 Jan 2024,\n";
    EXPECT_EQ(boe_csv_rows(csv), (std::vector<YieldRow>{{"2024-01-02", 3.8462}, {"2024-01-03", 3.9}}));
}

TEST(YieldReaders, BankOfCanadaObservations) {
    auto obs = parse_json(R"([
      {"d":"2024-01-02","BD.CDN.2YR.DQ.YLD":{"v":"3.92"}},
      {"d":"2024-01-03","BD.CDN.2YR.DQ.YLD":{"v":3.92}},
      {"d":"2024-01-04","BD.CDN.5YR.DQ.YLD":{"v":"3.1"}},
      {"d":"2024-01-05","BD.CDN.2YR.DQ.YLD":{"v":""}},
      {"d":"2024/01/08","BD.CDN.2YR.DQ.YLD":{"v":"3.9"}},
      {"d":"2024-01-09","BD.CDN.2YR.DQ.YLD":"3.9"}
    ])");
    ASSERT_TRUE(obs);
    EXPECT_EQ(valet_observation_rows(*obs, "BD.CDN.2YR.DQ.YLD"),
              (std::vector<YieldRow>{{"2024-01-02", 3.92}, {"2024-01-03", 3.92}}));
}

TEST(YieldReaders, JgbCsv) {
    const std::string csv = "Interest Rate\nBasic Date,1Y,2Y,3Y,4Y,5Y\n2024/1/4,0.0,0.03,0.1,0.2,0.25\n"
                            "2024/01/05,-0.1,0.04\n2024/1/9,x\n";
    EXPECT_EQ(jgb_csv_rows(csv), (std::vector<JgbRow>{{"2024-01-04", 0.03, 0.25},
                                                      {"2024-01-05", 0.04, std::nullopt},
                                                      {"2024-01-09", std::nullopt, std::nullopt}}));
}

TEST(UrlWithQuery, FormEncodesPairs) {
    auto url = url_with_query("https://data.example.org/resource/gpe5-46if.json",
                              {{"$select", "report_date_as_yyyy_mm_dd,open_interest_all"},
                               {"$where", "cftc_contract_market_code='099741' AND x > 1"}});
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(*url,
              "https://data.example.org/resource/gpe5-46if.json?%24select=report_date_as_yyyy_mm_dd%2Copen_interest_all"
              "&%24where=cftc_contract_market_code%3D%27099741%27+AND+x+%3E+1");
    EXPECT_EQ(*url_with_query("https://x.example/a?format=csv", {{"startPeriod", "2024-01-02"}}),
              "https://x.example/a?format=csv&startPeriod=2024-01-02");
    EXPECT_FALSE(url_with_query("/relative/path", {{"a", "b"}}));
}

class YieldStore : public records::testing::HistoryDbTest {};

TEST_F(YieldStore, AllOrNothingAndReplace) {
    EXPECT_EQ(yield_series_key("USD", "2Y"), "USD.2Y");
    EXPECT_EQ(store_yields(shared(), "USD.2Y", {}), 0u);
    EXPECT_EQ(store_yields(shared(), "USD.2Y", {{"2024-01-03", 4.3}, {"2024-01-02", 4.33}}), 2u);
    EXPECT_EQ(store_yields(shared(), "USD.2Y", {{"2024-01-03", 4.4}}), 1u);
    EXPECT_EQ(yield_series(shared(), "USD.2Y"), (std::vector<YieldRow>{{"2024-01-02", 4.33}, {"2024-01-03", 4.4}}));
    EXPECT_EQ(latest_stored_day(shared(), kLatestYieldDaySql, "USD.2Y"), "2024-01-03");
    EXPECT_TRUE(yield_series(shared(), "AUD.2Y").empty());

    // A row that can't be stored (NaN binds as NULL into a NOT NULL column) rolls back the whole call.
    auto bad = store_yields(shared(), "EUR.2Y", {{"2024-01-02", 2.5}, {"2024-01-03", std::nan("")}});
    EXPECT_FALSE(bad);
    EXPECT_TRUE(yield_series(shared(), "EUR.2Y").empty());
}

}  // namespace
}  // namespace corvane::market
