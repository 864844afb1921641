#include "agents/backtest/package/compare.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/market/resample.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::backtest {
namespace {

class CompareTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        prices = testing::generated_prices(48);
        ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "H1", 5, market::kSourceMetaTrader, prices.bars, 1));
    }
    LoadedPackage package_of(const PriceSet& p) {
        LoadedPackage pkg{testing::header_for(p, "H1"), p};
        return pkg;
    }
    PackageDataDiff compare(const LoadedPackage& pkg) {
        auto g = shared().lock();
        auto d = compare_package_with_bars(g.db(), "EURUSD", pkg);
        EXPECT_TRUE(d.has_value()) << d.error().message;
        return d.value_or(PackageDataDiff{});
    }
    std::int64_t t(std::size_t i) { return *market::parse_mt_time(prices.bars[i].time); }
    PriceSet prices;
};

TEST_F(CompareTest, UntouchedPackageGivesZerosAndItsOwnFingerprint) {
    PriceSet p = prices;
    p.funds = {{1, 2, 3}};
    p.rates = {{4, 5}};
    auto pkg = package_of(p);
    auto d = compare(pkg);
    EXPECT_EQ(d.changed + d.missing + d.added, 0u);
    EXPECT_FALSE(d.from_t || d.to_t);
    EXPECT_TRUE(d.series.empty());
    EXPECT_EQ(d.hash_now, pkg.header.data_hash);
}

TEST_F(CompareTest, RevisedDeletedAndInsertedBars) {
    auto pkg = package_of(prices);
    run("UPDATE bars SET close = close + 0.001 WHERE symbol = 'EURUSD' AND tf = 'H1' AND t = " + std::to_string(t(10)));
    auto revised = compare(pkg);
    EXPECT_EQ(revised.changed, 1u);
    EXPECT_EQ(revised.from_t, t(10));
    EXPECT_EQ(revised.to_t, t(10));
    EXPECT_EQ(revised.series, std::vector<std::string>{"EURUSD H1"});
    EXPECT_NE(revised.hash_now, pkg.header.data_hash);
    EXPECT_EQ(package_data_diff_json(revised),
              "{\"from_t\":" + std::to_string(t(10)) + ",\"to_t\":" + std::to_string(t(10)) +
                  ",\"series\":[\"EURUSD H1\"],\"hash_now\":\"" + revised.hash_now + "\",\"changed\":1,\"missing\":0,"
                  "\"added\":0}");

    run("DELETE FROM bars WHERE symbol = 'EURUSD' AND tf = 'H1' AND t = " + std::to_string(t(20)));
    run("INSERT INTO bars (symbol, tf, t, open, high, low, close, volume) VALUES ('EURUSD', 'H1', " +
        std::to_string(t(30) + 1800) + ", 1, 1, 1, 1, 1)");
    // Outside the package's span: never counted.
    run("INSERT INTO bars (symbol, tf, t, open, high, low, close, volume) VALUES ('EURUSD', 'H1', " +
        std::to_string(t(47) + 3600) + ", 1, 1, 1, 1, 1), ('EURUSD', 'H1', " + std::to_string(t(0) - 3600) +
        ", 1, 1, 1, 1, 1)");
    auto d = compare(pkg);
    EXPECT_EQ(d.changed, 1u);
    EXPECT_EQ(d.missing, 1u);
    EXPECT_EQ(d.added, 1u);
    EXPECT_EQ(d.from_t, t(10));
    EXPECT_EQ(d.to_t, t(30) + 1800);
}

TEST_F(CompareTest, CombinedSeriesAreRebuiltNotCompared) {
    PriceSet p = prices;
    p.extra["H4"] = market::resample_bars(prices.bars, 14400);
    p.extra["H5"] = {prices.bars[0]};  // a misspelled combined series
    p.extra["D1"] = {};                // an empty compared series
    auto pkg = package_of(p);
    pkg.header.sources.push_back({"H4", "MetaTrader, combined from the H1 bars", 12, "", ""});
    pkg.header.sources.push_back({"H5", "MetaTrader, combined from the H1 bars", 1, "", ""});
    // Stored H4 bars that differ are never looked at.
    run("INSERT INTO bars (symbol, tf, t, open, high, low, close, volume) VALUES ('EURUSD', 'H4', " + std::to_string(t(0)) +
        ", 9, 9, 9, 9, 9)");
    auto d = compare(pkg);
    EXPECT_EQ(d.changed + d.missing + d.added, 0u);
    PriceSet expected = p;
    expected.extra["H5"] = {};
    EXPECT_EQ(d.hash_now, prices_data_hash(expected, "H1"));

    // A main series with no bars: combined series rebuilt from it are empty too.
    PriceSet empty;
    empty.digits = 5;
    empty.extra["H4"] = {prices.bars[0]};
    auto none = package_of(empty);
    none.header.sources.push_back({"H4", "x, combined from the H1 bars", 1, "", ""});
    auto e = compare(none);
    PriceSet rebuilt;
    rebuilt.digits = 5;
    rebuilt.extra["H4"] = {};
    EXPECT_EQ(e.hash_now, prices_data_hash(rebuilt, "H1"));
}

TEST_F(CompareTest, NanStoredPriceAlwaysCountsAsChanged) {
    PriceSet p = prices;
    p.bars[5].high = std::numeric_limits<double>::quiet_NaN();
    p.bars[6].time = "not a time";  // takes no part
    auto d = compare(package_of(p));
    EXPECT_EQ(d.changed, 1u);
    EXPECT_EQ(d.missing, 0u);
    EXPECT_EQ(d.added, 1u);  // the bar at the unreadable time's slot is now "added"
}

TEST_F(CompareTest, FailedQueryIsTheDatabaseError) {
    auto pkg = package_of(prices);
    run("DROP TABLE bars");
    auto g = shared().lock();
    auto d = compare_package_with_bars(g.db(), "EURUSD", pkg);
    ASSERT_FALSE(d.has_value());
    EXPECT_NE(d.error().message.find("bars"), std::string::npos);
}

}  // namespace
}  // namespace corvane::backtest
