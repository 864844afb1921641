// Price files into the bars store: the reader over a table of files (layouts, date forms, skip
// rules, order, digits, refusals), then the import against a real history.db.
#include "app/tools/history_import.hpp"

#include <gtest/gtest.h>

#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "app/tools/history_csv.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::app {
namespace {

struct FileCase {
    const char* what;
    std::string content;
    std::string error;          // when refused
    std::vector<std::string> times;  // accepted bars, in stored order
    std::uint64_t skipped = 0;
    std::uint32_t digits = 0;
};

std::string t(std::int64_t s) { return market::format_mt_time(s); }

TEST(PriceCsv, ReadsEveryLayoutAndDateForm) {
    const std::vector<FileCase> cases = {
        {"history export, time in the second cell",
         "2024.01.02,00:00,1.1010,1.1020,1.1000,1.1015,123\n2024.01.02,00:01,1.1015,1.1020,1.1010,1.1012,9\n", "",
         {"2024.01.02 00:00", "2024.01.02 00:01"}, 0, 4},
        {"history export, daily",
         "2024.01.02,1.1010,1.1020,1.1000,1.1015,123\r\n2024.01.03,1.1010,1.1020,1.1000,1.10155,0\r\n", "",
         {"2024.01.02 00:00", "2024.01.03 00:00"}, 0, 5},
        {"tab export with header and a separate time column",
         "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
         "2024.01.02\t10:00:00\t1.5\t1.6\t1.4\t1.55\t77\t0\t3\n",
         "", {"2024.01.02 10:00"}, 0, 2},
        {"Close Adj passed over",
         "Date,Open,High,Low,Close Adj,Close\n2024-01-02,10,12,9,999,11.25\n", "", {"2024.01.02 00:00"}, 0, 2},
        {"semicolon epoch milliseconds and seconds: one bar",
         "Timestamp;Open;High;Low;Close\n1704153600000;1;2;0.5;1.5\n1704153600;3;4;2;3.5\n", "",
         {"2024.01.02 00:00"}, 0, 1},
        {"date forms",
         "Date,Open,High,Low,Close\n31.01.2024 10:30,1,2,0.5,1\n2024-01-31 10:31:00.000,1,2,0.5,1\n"
         "2024-01-31T10:32:00,1,2,0.5,1\n2024-01-31T10:33:00.000,1,2,0.5,1\n31/01/2024,1,2,0.5,1\n",
         "", {"2024.01.31 00:00", "2024.01.31 10:30", "2024.01.31 10:31", "2024.01.31 10:32"}, 1, 0},
        {"YYYYMMDD is a day, not epoch seconds",
         "20240102,1,2,0.5,1.5\n", "", {"2024.01.02 00:00"}, 0, 1},
        {"skips: high below low, open 0, decimal comma, not finite",
         "Time;Open;High;Low;Close;Volume\n2024.01.02 00:00;1;0.5;2;1\n2024.01.02 00:01;0;2;0.5;1\n"
         "2024.01.02 00:02;1,2;2;0.5;1\n2024.01.02 00:03;inf;2;0.5;1\n2024.01.02 00:04;1;2;0.5;1;nan\n",
         "", {"2024.01.02 00:04"}, 4, 0},
        {"duplicates keep the first line; reverse order is sorted; blank lines are not lines",
         "2024.01.03,5,6,4,5.123\n\n   \n2024.01.02,1,2,0.5,1.5\n2024.01.03,9,9,9,9\n", "",
         {"2024.01.02 00:00", "2024.01.03 00:00"}, 0, 3},
        {"spaces in numbers, quotes, byte-order mark, seven decimals capped",
         "\xEF\xBB\xBF\"Date\",\"Open\",\"High\",\"Low\",\"Close\"\n\"2024.01.02\",\"1 234.5\",\"1 240\",\"1 200\","
         "\"1.2345678\"\n",
         "", {"2024.01.02 00:00"}, 0, 6},
        {"empty", " \r\n\n", "the file is empty", {}, 0, 0},
        {"no date column", "Open,High,Low,Close\nx,1,2,3\n", "no date column in the header", {}, 0, 0},
        {"no open column", "Date,High,Low,Close\n", "no Open column", {}, 0, 0},
        {"no high column", "Date,Open,Low,Close\n", "no High column", {}, 0, 0},
        {"no low column", "Date,Open,High,Close\n", "no Low column", {}, 0, 0},
        {"only an adjusted close", "Date,Open,High,Low,Adj Close\n", "no Close column", {}, 0, 0},
        {"month-first dates refuse the file",
         "2024.01.02,1,2,0.5,1\n01/31/2024,1,2,0.5,1\n", std::string(kMonthFirstDates), {}, 0, 0},
        {"nothing readable",
         "Date,Open,High,Low,Close\nsoon,1,2,0.5,1\n2024.01.02,abc,2,0.5,1\n",
         "no bars could be read (2 lines skipped). Expected columns: date[, time], open, high, low, close[, volume].",
         {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = parse_price_csv(c.content);
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error().message;
        std::vector<std::string> times;
        for (const auto& b : r->bars) times.push_back(t(b.t));
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(r->skipped, c.skipped);
        EXPECT_EQ(r->digits, c.digits);
    }
}

TEST(PriceCsv, KeepsTheValuesOfTheFirstLineAndTheFirstVolumeColumn) {
    auto r = parse_price_csv(
        "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\n"
        "2024.01.02\t00:00\t1\t2\t0.5\t1.5\t77\t5\n2024.01.02\t00:00\t3\t4\t2\t3\t1\t1\n"
        "2024.01.02\t00:01\t1\t2\t0.5\t1.5\t-4\t5\n");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->bars.size(), 2u);
    EXPECT_EQ(r->bars[0].open, 1);
    EXPECT_EQ(r->bars[0].volume, 77);
    EXPECT_EQ(r->bars[1].volume, 0);  // negative volume
    EXPECT_EQ(r->lines, 3u);

    // Seconds in the text fall within their minute: the later line of the same minute is a duplicate.
    auto seconds = parse_price_csv("2024.01.31 10:31:30,3,4,2,3\n2024-01-31 10:31:04.000,1,2,0.5,1.5\n");
    ASSERT_TRUE(seconds);
    ASSERT_EQ(seconds->bars.size(), 1u);
    EXPECT_EQ(seconds->bars[0].t % 60, 0);
    EXPECT_EQ(seconds->bars[0].open, 3);
}

class HistoryImport : public records::testing::HistoryDbTest {};

TEST_F(HistoryImport, StoresTheBarsWithTheirSeriesAndLogRow) {
    // A repeated line makes the store log the delivery.
    const std::string file =
        "Date,Time,Open,High,Low,Close,Volume\n2024.01.03,00:00,1.2,1.3,1.1,1.25,4\n"
        "2024.01.02,00:00,1.1,1.2,1.0,1.15000,3\n2024.01.02,00:00,9,9,9,9,9\nbad,line,1,2,3,4,5\n";
    auto r = history_import(shared(), " eurusd ", "h1", file, std::nullopt, 1000);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(history_import_json(*r), R"({"imported":2,"first":"2024.01.02 00:00","last":"2024.01.03 00:00","digits":5})");
    auto series = market::list_bar_series(shared());
    ASSERT_TRUE(series);
    ASSERT_EQ(series->size(), 1u);
    EXPECT_EQ((*series)[0].symbol, "EURUSD");
    EXPECT_EQ((*series)[0].timeframe, "H1");
    EXPECT_EQ((*series)[0].source, "CSV import");
    EXPECT_EQ((*series)[0].count, 2);
    auto bars = market::load_bars_range(shared(), "EURUSD", "H1", std::nullopt, std::nullopt);
    ASSERT_TRUE(bars);
    EXPECT_EQ((*bars)[0].close, 1.15);

    // A clean delivery is not logged; importing a file again with one bar changed logs one row with
    // the revision. The digits argument is used as given.
    auto log_rows = [&](const std::string& where) {
        auto g = shared().lock();
        return g.db().query_int("SELECT COUNT(*) FROM bar_ingest_log WHERE source = 'CSV import' AND " + where)
            .value()
            .value_or(-1);
    };
    EXPECT_EQ(log_rows("1"), 0);
    std::string changed = file;
    changed.replace(changed.find("1.25,4"), 6, "1.26,4");
    auto again = history_import(shared(), "EURUSD", "H1", changed, 3u, 2000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->digits, 3u);
    EXPECT_EQ(log_rows("revised = 1 AND received = 2"), 1);
    EXPECT_EQ(log_rows("1"), 1);
}

TEST_F(HistoryImport, RefusesInOrderAndStoresNothing) {
    const std::string good = "2024.01.02,1,2,0.5,1.5\n";
    struct Refusal {
        const char* symbol;
        const char* timeframe;
        std::string content;
        std::optional<std::uint32_t> digits;
        std::string sentence;
    };
    const std::vector<Refusal> cases = {
        {"  ", "bogus", "", std::nullopt, "enter the symbol these bars are for"},
        {"EUR|USD", "H1", good, std::nullopt, "that isn't a symbol MetaTrader could have"},
        {"EUR\nUSD", "H1", good, std::nullopt, "that isn't a symbol MetaTrader could have"},
        {"eurusd", " h2 ", good, std::nullopt, "unknown timeframe H2"},
        {"eurusd", "H1", good, 11u, "digits must be 0 to 10"},
        {"eurusd", "H1", "", std::nullopt, "the file is empty"},
    };
    for (const auto& c : cases) {
        auto r = history_import(shared(), c.symbol, c.timeframe, c.content, c.digits, 1);
        ASSERT_FALSE(r) << c.sentence;
        EXPECT_EQ(r.error().message, c.sentence);
    }
    auto series = market::list_bar_series(shared());
    ASSERT_TRUE(series);
    EXPECT_TRUE(series->empty());
}

}  // namespace
}  // namespace corvane::app
