#include "agents/market/store.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"

namespace corvane::market {
namespace {

class BarStore : public records::testing::HistoryDbTest {
protected:
    // Hourly bars from 2025.03.07 00:00, the close rising by 0.001 per bar.
    static std::vector<Bar> hours(int n, int start_hour = 0) {
        std::vector<Bar> out;
        for (int i = 0; i < n; ++i) {
            double c = 1.1 + 0.001 * (start_hour + i);
            out.push_back(Bar{format_mt_time(1741305600 + std::int64_t{3600} * (start_hour + i)), c, c + 0.002,
                              c - 0.002, c + 0.001, 10});
        }
        return out;
    }
    Result<std::int64_t> store(std::span<const Bar> bars, std::uint32_t digits = 5, std::int64_t now = 1000) {
        return store_bars(shared(), "EURUSD", "H1", digits, kSourceMetaTrader, bars, now);
    }
    std::int64_t log_rows() { return num("SELECT count(*) FROM bar_ingest_log"); }
};

TEST_F(BarStore, CleanBatchesAreNotLoggedAndRevisionsAre) {
    auto bars = hours(500);
    ASSERT_EQ(*store(bars), 500);
    ASSERT_EQ(*store(bars, 5, 2000), 500);
    EXPECT_EQ(log_rows(), 0);
    EXPECT_EQ(num("SELECT updated_at FROM bar_series"), 2000);
    EXPECT_EQ(*count_bars(shared(), "EURUSD", "H1"), 500);

    bars[10].close += 0.0001;
    ASSERT_EQ(*store(bars), 500);
    EXPECT_EQ(log_rows(), 1);
    const std::int64_t t10 = *parse_mt_time(bars[10].time);
    EXPECT_EQ(num("SELECT revised FROM bar_ingest_log"), 1);
    EXPECT_EQ(num("SELECT from_t FROM bar_ingest_log"), t10);
    EXPECT_EQ(num("SELECT to_t FROM bar_ingest_log"), t10);
    EXPECT_EQ(num("SELECT received FROM bar_ingest_log"), 500);
    EXPECT_EQ(text("SELECT source FROM bar_ingest_log"), "MetaTrader");
    auto back = load_bars_range(shared(), "EURUSD", "H1", t10, t10);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_DOUBLE_EQ((*back)[0].close, bars[10].close);
}

TEST_F(BarStore, RepeatsDisorderAndImpossibleBars) {
    ASSERT_TRUE(store(hours(1, 9)));  // 09:00 stored with its first prices
    std::vector<Bar> batch = hours(1, 10);
    batch.push_back(hours(1, 9)[0]);
    Bar again = hours(1, 9)[0];
    again.close += 0.0005;
    batch.push_back(again);                        // the same time again, other prices: kept
    batch.push_back(hours(1, 11)[0]);
    Bar broken = hours(1, 12)[0];
    broken.high = broken.low - 0.01;               // high below low: stored anyway
    batch.push_back(broken);
    Bar zero = hours(1, 13)[0];
    zero.close = 0;
    batch.push_back(zero);
    Bar nan = hours(1, 14)[0];
    nan.open = NAN;                                // can't be stored: counted, not written
    batch.push_back(nan);
    batch.push_back(Bar{"not a time", 1, 1, 1, 1, 0});

    auto written = store(batch);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 6);
    EXPECT_EQ(num("SELECT received FROM bar_ingest_log"), 8);
    EXPECT_EQ(num("SELECT duplicates FROM bar_ingest_log"), 1);
    EXPECT_EQ(num("SELECT out_of_order FROM bar_ingest_log"), 1);
    EXPECT_EQ(num("SELECT impossible FROM bar_ingest_log"), 3);
    EXPECT_EQ(num("SELECT revised FROM bar_ingest_log"), 1);
    EXPECT_EQ(*count_bars(shared(), "EURUSD", "H1"), 5);  // 09..13; 14 had a NaN price
    auto nine = load_bars_range(shared(), "EURUSD", "H1", *parse_mt_time(again.time), *parse_mt_time(again.time));
    EXPECT_DOUBLE_EQ(nine->at(0).close, again.close);
}

TEST_F(BarStore, DigitsOnlyRiseAndTheLogStaysShort) {
    ASSERT_TRUE(store(hours(1), 3));
    ASSERT_TRUE(store(hours(1), 5));
    ASSERT_TRUE(store(hours(1), 2));
    EXPECT_EQ(series_digits(shared(), "EURUSD", "H1"), 5);
    EXPECT_EQ(series_digits(shared(), "GBPUSD", "H1"), 5);
    ASSERT_TRUE(store_bars(shared(), "USDJPY", "H1", 3, kSourceCsvImport, hours(1), 1));
    EXPECT_EQ(series_digits(shared(), "USDJPY", "H1"), 3);

    run("INSERT INTO bar_ingest_log (id, at_ms, symbol, tf, received, duplicates) VALUES (7000, 1, 'X', 'H1', 1, 1)");
    run("INSERT INTO bar_ingest_log (id, at_ms, symbol, tf, received, duplicates) VALUES (2000, 1, 'X', 'H1', 1, 1)");
    run("INSERT INTO bar_ingest_log (id, at_ms, symbol, tf, received, duplicates) VALUES (2001, 1, 'X', 'H1', 1, 1)");
    auto dup = hours(2);
    dup[1] = dup[0];
    ASSERT_TRUE(store(dup));
    // The new row is 7001: every id up to 2001 goes.
    EXPECT_EQ(num("SELECT min(id) FROM bar_ingest_log"), 7000);
    EXPECT_EQ(log_rows(), 2);
}

TEST_F(BarStore, SeriesListing) {
    auto bars = hours(3);
    bars[1].volume = 0;
    ASSERT_TRUE(store(bars));
    std::vector<Bar> flat = hours(2);
    for (auto& b : flat) b.volume = 0;
    ASSERT_TRUE(store_bars(shared(), "AUDUSD", "D1", 4, kSourceCsvImport, flat, 5));
    ASSERT_TRUE(store_bars(shared(), "AUDUSD", "M5", 4, kSourceCsvImport, std::vector<Bar>{Bar{"bad"}}, 6));
    auto list = list_bar_series(shared());
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(bar_series_list_json(*list),
              R"([{"symbol":"AUDUSD","timeframe":"D1","count":2,"first":"2025.03.07 00:00","last":"2025.03.07 01:00",)"
              R"("digits":4,"source":"CSV import","has_volume":false,"updated_at":5},)"
              R"({"symbol":"AUDUSD","timeframe":"M5","count":0,"first":"","last":"","digits":4,"source":"CSV import",)"
              R"("has_volume":false,"updated_at":6},)"
              R"({"symbol":"EURUSD","timeframe":"H1","count":3,"first":"2025.03.07 00:00","last":"2025.03.07 02:00",)"
              R"("digits":5,"source":"MetaTrader","has_volume":true,"updated_at":1000}])");
}

TEST_F(BarStore, RangeReads) {
    ASSERT_TRUE(store(hours(5)));
    EXPECT_EQ(load_bars_range(shared(), "EURUSD", "H1", std::nullopt, std::nullopt)->size(), 5u);
    EXPECT_EQ(load_bars_range(shared(), "EURUSD", "H1", 1741305600 + 7200, std::nullopt)->front().time,
              "2025.03.07 02:00");
    EXPECT_TRUE(load_bars_range(shared(), "EURUSD", "H1", 1741305600 + 7200, 1741305600)->empty());
    run("INSERT INTO bars (symbol, tf, t, open, high, low, close, volume) VALUES ('X', 'H1', 86400, 2, 2, 2, 2, 0)");
    auto x = load_bars_range(shared(), "X", "H1", std::nullopt, std::nullopt);
    EXPECT_EQ(x->at(0), (Bar{"1970.01.02 00:00", 2, 2, 2, 2, 0}));
}

TEST(SpanTimeframe, Ladder) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {3 * 3600'000LL, "M5"},     {24 * 3600'000LL, "M15"},      {10 * 86400'000LL, "H1"},
        {30 * 86400'000LL, "H4"},   {5'184'000'000LL, "H4"},       {5'198'400'000LL, "D1"},
        {4 * 365 * 86400'000LL, "D1"}, {-5, "M5"},
    };
    for (const auto& [ms, tf] : cases) EXPECT_EQ(span_timeframe(ms), tf) << ms;
}

TEST(PriceFile, FieldsAndColumns) {
    EXPECT_EQ(split_csv_fields("2025.03.07, 1.08 ,\"1.09\",,", ','),
              (std::vector<std::string>{"2025.03.07", "1.08", "1.09", "", ""}));
    using V = std::vector<std::string_view>;
    const V date = {"date", "datetime", "time", "timestamp", "gmttime", "localtime"};
    const V time = {"time"}, time_x = {"date", "stamp", "gmt", "local"};
    const V volume = {"tickvol", "volume", "vol"}, close = {"close"}, close_x = {"adj"};
    std::vector<std::string> mt = {"<DATE>", "<TIME>", "<OPEN>", "<HIGH>", "<LOW>", "<CLOSE>", "<TICKVOL>", "<VOL>", "<SPREAD>"};
    EXPECT_EQ(find_csv_column(mt, date, {}), 0u);
    EXPECT_EQ(find_csv_column(mt, time, time_x), 1u);
    EXPECT_EQ(find_csv_column(mt, volume, {}), 6u);
    std::vector<std::string> stamp = {"Timestamp", "Open", "High", "Low", "Close"};
    EXPECT_EQ(find_csv_column(stamp, date, {}), 0u);
    EXPECT_FALSE(find_csv_column(stamp, time, time_x));
    std::vector<std::string> adj = {"Date", "Open", "High", "Low", "Close", "Adj Close"};
    EXPECT_EQ(find_csv_column(adj, close, close_x), 4u);
    std::vector<std::string> only_adj = {"Date", "Adj Close"};
    EXPECT_FALSE(find_csv_column(only_adj, close, close_x));
}

}  // namespace
}  // namespace corvane::market
