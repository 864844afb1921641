#include "agents/backtest/package/price_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/records/strat_refs.hpp"

namespace corvane::backtest {
namespace {

std::string read_file(const std::string& rel) {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same_bars(const std::vector<Bar>& a, const std::vector<Bar>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].time, b[i].time) << i;
        EXPECT_TRUE(same_bits(a[i].open, b[i].open)) << i;
        EXPECT_TRUE(same_bits(a[i].high, b[i].high)) << i;
        EXPECT_TRUE(same_bits(a[i].low, b[i].low)) << i;
        EXPECT_TRUE(same_bits(a[i].close, b[i].close)) << i;
        EXPECT_TRUE(same_bits(a[i].volume, b[i].volume)) << i;
    }
}

TEST(PriceText, GoldenFixtureByteForByteAndItsFingerprint) {
    const PriceSet prices = testing::golden_prices();
    const std::string golden = read_file("agents/backtest/package/testdata/prices_golden.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(write_package_prices(prices, "H1"), golden);
    // Checked in beside the fixture (sha256sum of the file).
    EXPECT_EQ(prices_data_hash(prices, "H1"), testing::kGoldenHash);
    EXPECT_EQ(records::sha256_hex(golden), testing::kGoldenHash);

    auto back = parse_package_prices(golden);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->main_name, "H1");
    EXPECT_EQ(back->prices.digits, 5u);
    EXPECT_TRUE(back->prices.load_warnings.empty());
    std::vector<Bar> main = prices.bars;
    main[1].time = "1970.01.01 00:01";  // seconds inside a minute are lost
    main[2].time = "1970.01.01 00:00";  // an unreadable time was written as 0
    expect_same_bars(back->prices.bars, main);
    ASSERT_EQ(back->prices.extra.size(), 3u);
    expect_same_bars(back->prices.extra.at("H4"), prices.extra.at("H4"));
    EXPECT_TRUE(back->prices.extra.at("M15").empty());
    expect_same_bars(back->prices.extra.at("M5"), prices.extra.at("M5"));
    EXPECT_EQ(back->prices.funds, prices.funds);
    EXPECT_EQ(back->prices.rates, prices.rates);
    // Written again, only the lost seconds differ.
    std::string again = golden;
    again.replace(again.find("\n90,"), 4, "\n60,");
    EXPECT_EQ(write_package_prices(back->prices, "H1"), again);
}

TEST(PriceText, NumberForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1"},         {1523.0, "1523"},          {0.1, "0.1"},        {1e-7, "0.0000001"},
        {-0.0, "-0"},       {0.0, "0"},                {nan, "NaN"},        {inf, "inf"},
        {-inf, "-inf"},     {1e21, "1000000000000000000000"},              {1.5e-10, "0.00000000015"},
        {-2.5e22, "-25000000000000000000000"},         {1.0945, "1.0945"},  {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_price_number(out, c.v);
        EXPECT_EQ(out, c.text);
    }
    // The smallest double is written out in full and reads back.
    std::string tiny;
    append_price_number(tiny, 5e-324);
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
    PriceSet p;
    p.bars.push_back({"1970.01.01 00:00", 5e-324, 1.7976931348623157e308, 0, 0, 0});
    auto back = parse_package_prices(write_package_prices(p, "H1"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->prices.bars[0].open, 5e-324);
    EXPECT_EQ(back->prices.bars[0].high, 1.7976931348623157e308);
}

TEST(PriceText, WriterLayout) {
    PriceSet empty;
    empty.digits = 5;
    EXPECT_EQ(write_package_prices(empty, "H1"), "#series H1 5\n");

    PriceSet p;
    p.digits = 3;
    p.extra["M5"];
    p.extra["H4"];
    p.extra["M15"];
    EXPECT_EQ(write_package_prices(p, "H1"), "#series H1 3\n#series H4 3\n#series M15 3\n#series M5 3\n");
    // The streamed fingerprint equals the digest of the whole text, across chunk edges too.
    PriceSet big;
    for (int i = 0; i < 5000; ++i) big.bars.push_back({market::format_mt_time(i * 3600), 1.1 + i, 1.2, 1.0, 1.15, static_cast<double>(i)});
    EXPECT_EQ(prices_data_hash(big, "H1"), records::sha256_hex(write_package_prices(big, "H1")));
}

TEST(PriceText, ReaderEdges) {
    const std::string bad0 = "the stored prices can't be read (line 0)";
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    } cases[] = {
        {"#series H1\n", bad0},
        {"#series H1 5 x\n", ""},
        {"#series  H1 5\n", bad0},
        {"#series H1 -5\n", bad0},
        {"#series H1 +5\n", ""},
        {"#series H1 4294967296\n", bad0},
        {"#series H1 5\n1,2,3,4,5,6,7\n", "the stored prices can't be read (line 1)"},
        {"1,2,3,4,5,6\n#series H1 5\n", bad0},
        {"#funds\n1,2,3\n", "the stored package has no prices"},
        {"", "the stored package has no prices"},
        {"#series H1 5\n\n1,2,3,4,5\n", "the stored prices can't be read (line 2)"},
        {"#series H1 5\n+1,+2,-3,4.,.5,1e3\n", ""},
        {"#series H1 5\n+-1,2,3,4,5,6\n", "the stored prices can't be read (line 1)"},
        {"#series H1 5\n1, 2,3,4,5,6\n", "the stored prices can't be read (line 1)"},
        {"#series H1 5\n1,2,3,4,5,0x1\n", "the stored prices can't be read (line 1)"},
        {"#series H1 5\n99999999999999999999,2,3,4,5,6\n", "the stored prices can't be read (line 1)"},
        {"#series H1 5\n1,INFINITY,-Inf,nan,NaN,1e400\n", ""},
        {"#series H1 5\n#funds\n1,2\n", "the stored prices can't be read (line 2)"},
        {"#series H1 5\n#rates\n1,2,3\n", "the stored prices can't be read (line 2)"},
        {"#series H1 5\n#series\n", "the stored prices can't be read (line 1)"},
    };
    for (const auto& c : cases) {
        auto r = parse_package_prices(c.text);
        if (c.error.empty()) EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
        else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    }
}

TEST(PriceText, ReaderSeriesRules) {
    // CR LF reads as LF; a last line without its line feed counts.
    auto crlf = parse_package_prices("#series H1 5\r\n60,1,2,0.5,1.5,10\r\n120,1.5e3,2,0.5,1.5,10");
    ASSERT_TRUE(crlf.has_value());
    ASSERT_EQ(crlf->prices.bars.size(), 2u);
    EXPECT_EQ(crlf->prices.bars[0].time, "1970.01.01 00:01");
    EXPECT_EQ(crlf->prices.bars[1].open, 1500);

    // A second H4 block replaces the first; digits come from the last "#series" line.
    auto twice = parse_package_prices("#series H1 5\n#series H4 5\n0,1,1,1,1,1\n#series H4 3\n60,2,2,2,2,2\n");
    ASSERT_TRUE(twice.has_value());
    ASSERT_EQ(twice->prices.extra.at("H4").size(), 1u);
    EXPECT_EQ(twice->prices.extra.at("H4")[0].open, 2);
    EXPECT_EQ(twice->prices.digits, 3u);

    // Kept as it always was: a later block under the main name adds an empty extra series of that
    // name, and its bars go on the main series.
    auto again = parse_package_prices("#series H1 5\n0,1,1,1,1,1\n#series H4 5\n#series H1 5\n60,2,2,2,2,2\n");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->prices.bars.size(), 2u);
    ASSERT_TRUE(again->prices.extra.contains("H1"));
    EXPECT_TRUE(again->prices.extra.at("H1").empty());

    // Rows keep file order: no sorting, repeated times kept.
    auto order = parse_package_prices("#series H1 5\n120,1,1,1,1,1\n60,1,1,1,1,1\n60,2,2,2,2,2\n");
    ASSERT_TRUE(order.has_value());
    ASSERT_EQ(order->prices.bars.size(), 3u);
    EXPECT_EQ(order->prices.bars[0].time, "1970.01.01 00:02");
}

}  // namespace
}  // namespace corvane::backtest
