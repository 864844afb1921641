#include "agents/market/positioning.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/test_db.hpp"

namespace corvane::market {
namespace {

using Pair = std::optional<std::pair<std::string, std::string>>;

TEST(FlowPair, SymbolsToCurrencies) {
    struct Case {
        const char* symbol;
        Pair want;
    };
    const Case cases[] = {
        {"EURUSD", std::pair{"EUR", "USD"}},   {"eurusd.pro", std::pair{"EUR", "USD"}},
        {"eur/usd.m", std::pair{"EUR", "USD"}}, {"USDJPY", std::pair{"USD", "JPY"}},
        {"EUREUR", std::nullopt},              {"EURUS", std::nullopt},
        {"GOLD", std::pair{"XAU", "USD"}},     {"XAUUSD.m", std::pair{"XAU", "USD"}},
        {"XAUEUR", std::pair{"XAU", "USD"}},   {"SILVER", std::pair{"XAG", "USD"}},
        {"SILV", std::nullopt},                {"XAG", std::pair{"XAG", "USD"}},
        {"USOIL", std::pair{"OIL", "USD"}},    {"WTI", std::pair{"OIL", "USD"}},
        {"XTIUSD", std::pair{"OIL", "USD"}},   {"UKOIL", std::nullopt},
        {"BTCUSD", std::nullopt},              {"XA", std::nullopt},
        {"US500", std::nullopt},               {"ABC", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flow_pair(c.symbol), c.want) << c.symbol;
}

TEST(CotMarket, TableLookUp) {
    EXPECT_FALSE(cot_market("USD"));
    EXPECT_FALSE(cot_market("EURO"));
    EXPECT_FALSE(cot_market("eur"));
    auto xag = cot_market("XAG");
    ASSERT_TRUE(xag);
    EXPECT_EQ(xag->market, "084691");
    EXPECT_EQ(xag->dataset, "72hh-3qpy");
    EXPECT_EQ(cot_market("EUR")->market, "099741");
    EXPECT_EQ(cot_dataset(kCotFinancialDataset)->group_name, "leveraged funds");
    EXPECT_EQ(cot_dataset(kCotDisaggregatedDataset)->long_key, "m_money_positions_long_all");
    EXPECT_FALSE(cot_dataset("other"));
}

TEST(CotReportRows, ReadsTextNumbersAndSkipsBadObjects) {
    auto rows = parse_json(R"([
      {"report_date_as_yyyy_mm_dd":"2024-01-02T00:00:00.000","open_interest_all":" 700000 ",
       "lev_money_positions_long":"120000","lev_money_positions_short":90000.5,
       "asset_mgr_positions_long":"300000","asset_mgr_positions_short":"200000"},
      {"report_date_as_yyyy_mm_dd":"2024-01-09T00:00:00.000","open_interest_all":"0",
       "lev_money_positions_long":"1","lev_money_positions_short":"1"},
      {"report_date_as_yyyy_mm_dd":"2024-01-09T00:00:00.000","open_interest_all":0,
       "lev_money_positions_long":"1","lev_money_positions_short":"1"},
      {"report_date_as_yyyy_mm_dd":"2024-01-09T00:00:00.000",
       "lev_money_positions_long":"1","lev_money_positions_short":"1"},
      {"report_date_as_yyyy_mm_dd":"2024-13-09T00:00:00.000","open_interest_all":"5",
       "lev_money_positions_long":"1","lev_money_positions_short":"1"},
      {"report_date_as_yyyy_mm_dd":"2024-01-16","open_interest_all":"5",
       "lev_money_positions_long":"n/a","lev_money_positions_short":"1"},
      {"report_date_as_yyyy_mm_dd":20240116,"open_interest_all":"5",
       "lev_money_positions_long":"1","lev_money_positions_short":"1"},
      "not an object",
      {"report_date_as_yyyy_mm_dd":"2024-01-23T00:00:00.000","open_interest_all":650000,
       "lev_money_positions_long":-3,"lev_money_positions_short":"4e3","asset_mgr_positions_short":"x"}
    ])");
    ASSERT_TRUE(rows);
    auto got = cot_report_rows(*rows, "lev_money_positions_long", "lev_money_positions_short");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (CotReportRow{"2024-01-02", 700000, 120000, 90000.5, 300000, 200000}));
    EXPECT_EQ(got[1], (CotReportRow{"2024-01-23", 650000, -3, 4000, std::nullopt, std::nullopt}));
}

class CotStore : public records::testing::HistoryDbTest {};

TEST_F(CotStore, NetSeriesAndLatestDay) {
    EXPECT_TRUE(cot_net_series(shared(), "099741").empty());
    EXPECT_FALSE(latest_stored_day(shared(), kLatestCotDaySql, "099741"));
    ASSERT_TRUE(store_cot_reports(shared(), "099741",
                                  {{"2024-01-09", 1000, 300, 100, std::nullopt, std::nullopt},
                                   {"2024-01-02", 800, 100, 300, 1, 2},
                                   {"2024-01-16", 0, 1, 1, std::nullopt, std::nullopt}}));
    // A report fetched again replaces its row.
    ASSERT_TRUE(store_cot_reports(shared(), "099741", {{"2024-01-09", 1000, 400, 100, std::nullopt, std::nullopt}}));
    auto net = cot_net_series(shared(), "099741");
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net[0].first, "2024-01-02");
    EXPECT_DOUBLE_EQ(net[0].second, -25.0);
    EXPECT_EQ(net[1].first, "2024-01-09");
    EXPECT_DOUBLE_EQ(net[1].second, 30.0);
    EXPECT_EQ(latest_stored_day(shared(), kLatestCotDaySql, "099741"), "2024-01-16");
    EXPECT_FALSE(latest_stored_day(shared(), "SELECT nope FROM nowhere WHERE x = ?1", "099741"));
}

TEST(ReadDay, WholeTextForms) {
    EXPECT_EQ(read_day("01/02/2024", "%m/%d/%Y"), "2024-01-02");
    EXPECT_EQ(read_day("2024/1/4", "%Y/%m/%d"), "2024-01-04");
    EXPECT_EQ(read_day("02 Jan 2024", "%d %b %Y"), "2024-01-02");
    EXPECT_FALSE(read_day("2024-02-30", "%Y-%m-%d"));
    EXPECT_FALSE(read_day("2024-01-02 ", "%Y-%m-%d"));
    EXPECT_FALSE(read_day("Date", "%m/%d/%Y"));
    EXPECT_TRUE(is_iso_day("2024-01-02"));
    EXPECT_FALSE(is_iso_day("2024-1-2"));
}

}  // namespace
}  // namespace corvane::market
