#include "agents/backtest/package/run_package.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/run.hpp"
#include "agents/backtest_model/trade_fingerprint.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/resample.hpp"
#include "agents/market/store.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

constexpr std::uint64_t MiB = 1048576;

TEST(PackageSize, LimitsAtTheirBoundaries) {
    struct Case {
        std::uint64_t size;
        std::optional<std::uint64_t> used;
        std::optional<std::string> reason;
    } cases[] = {
        {8 * MiB, 0, std::nullopt},
        {8 * MiB + 1, std::nullopt, "too large to store: 8.0 MB compressed, the limit is 8.0 MB per test"},
        {8 * MiB + 1, 0, "too large to store: 8.0 MB compressed, the limit is 8.0 MB per test"},
        {MiB, 255 * MiB, std::nullopt},
        {MiB + 1, 255 * MiB,
         "storage for test data is full (255.0 MB of 256.0 MB used): delete the stored data of old runs in Saved runs"},
        {12 * MiB / 10, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(package_size_refusal(c.size, c.used), c.reason) << c.size;
    EXPECT_EQ(package_mb_text(3 * MiB / 2), "1.5 MB");
}

class RunPackage : public records::testing::HistoryDbTest {
protected:
    BacktestData data;
    backtest_model::StrategyConfig config;

    void SetUp() override {
        HistoryDbTest::SetUp();
        data.test = make_bar_series(indicators::testing::make_bars(24 * 30));
        data.digits = 2;
        data.warnings = {"a load warning"};
        config.symbol = "XAUUSD";
        backtest_model::SignalRule s;
        s.id = "supertrend";
        config.signals.push_back(s);
        config.costs.spread_points = 12.5;
        ASSERT_TRUE(market::store_bars(shared(), "XAUUSD", "H1", 2, "MetaTrader", data.test.bars, 1).has_value());
    }
};

TEST_F(RunPackage, SourcesStoredCombinedAndUnrecorded) {
    data.extra["H4"] = make_bar_series(market::resample_bars(data.test.bars, 4 * 3600));
    auto d1 = market::resample_bars(data.test.bars, 86400);
    data.extra["D1"] = make_bar_series(d1);
    ASSERT_TRUE(market::store_bars(shared(), "XAUUSD", "D1", 2, "CSV import", d1, 1).has_value());
    data.extra["W1"] = make_bar_series({d1[0], d1[1]});  // neither stored nor combined
    auto g = shared().lock();
    auto sources = package_sources(g.db(), "XAUUSD", "h1", data);
    ASSERT_TRUE(sources.has_value()) << sources.error().message;
    ASSERT_EQ(sources->size(), 4u);
    EXPECT_EQ((*sources)[0].timeframe, "H1");
    EXPECT_EQ((*sources)[0].source, "MetaTrader");
    EXPECT_EQ((*sources)[0].bars, data.test.size());
    EXPECT_EQ((*sources)[0].first, "2024.01.01 00:00");
    EXPECT_EQ((*sources)[1].timeframe, "D1");
    EXPECT_EQ((*sources)[1].source, "CSV import");
    EXPECT_EQ((*sources)[2].timeframe, "H4");
    EXPECT_EQ((*sources)[2].source, "MetaTrader, combined from the H1 bars");
    EXPECT_EQ((*sources)[3].source, "source not recorded");
}

TEST_F(RunPackage, StoredPayloadInflatesToHeaderAndFingerprintedPrices) {
    auto result = run_backtest(data, config);
    ASSERT_TRUE(result.has_value());
    auto g = shared().lock();
    auto sources = package_sources(g.db(), "XAUUSD", "H1", data);
    ASSERT_TRUE(sources.has_value());
    auto header = package_header("backtest", data, config, Json(), &*result, *sources, 1234, "9.9.9");
    EXPECT_EQ(header.spread_model, "constant 12.5 points (no hour-of-week widening)");
    EXPECT_EQ(header.mc_seed, 11400714819323198485ULL);
    EXPECT_EQ(header.data_hash, *result->data_hash);
    ASSERT_TRUE(header.digest.has_value());
    EXPECT_EQ(header.digest->trades_sha256, backtest_model::trade_list_fingerprint(result->trades));
    auto row = store_experiment_package(g.db(), "backtest", 42, header, data, 1234);
    ASSERT_TRUE(row.has_value()) << row.error().message;
    EXPECT_EQ(row->state, "stored");
    EXPECT_GT(row->bytes, 0);
    EXPECT_EQ(row->bar_count, static_cast<std::int64_t>(data.test.size()));

    auto payload = read_stored_payload(g.db(), "backtest", 42);
    ASSERT_TRUE(payload && *payload);
    auto text = inflate_read(**payload, inflate_cap((*payload)->size()));
    ASSERT_TRUE(text.has_value());
    const auto nl = text->find('\n');
    EXPECT_EQ(text->substr(0, nl), write_package_header(header));
    EXPECT_EQ(records::sha256_hex(std::string_view(*text).substr(nl + 1)), header.data_hash);
    auto loaded = load_package_prices(g.db(), "backtest", 42);
    ASSERT_TRUE(loaded && loaded->package);
    EXPECT_EQ(loaded->package->header.config, config);
    const auto back = backtest_data_of(loaded->package->prices);
    EXPECT_EQ(back.test.bars, data.test.bars);
    EXPECT_EQ(back.warnings, data.warnings);
    EXPECT_EQ(backtest_data_hash(back, "H1"), header.data_hash);
}

TEST_F(RunPackage, SmallLimitsSkipAndTheOwnersEarlierPackageDoesNotCount) {
    auto g = shared().lock();
    auto header = package_header("backtest", data, config, Json(), nullptr, {}, 5, "1");
    const auto packed = pack_run_package(header, data);
    ASSERT_TRUE(packed.refusal.empty());
    const std::uint64_t size = packed.bytes.size();
    auto too_big = store_packed_package(g.db(), "backtest", 1, packed, 5, {size - 1, 1'000'000'000});
    ASSERT_TRUE(too_big.has_value());
    EXPECT_EQ(too_big->state, "skipped");
    EXPECT_TRUE(too_big->reason.starts_with("too large to store: ")) << too_big->reason;
    EXPECT_EQ(too_big->data_hash, header.data_hash);

    // Budget of exactly two packages: the third owner is refused, a re-save of the first is not.
    const PackageLimits two{size, 2 * size};
    ASSERT_EQ(store_packed_package(g.db(), "backtest", 1, packed, 5, two)->state, "stored");
    ASSERT_EQ(store_packed_package(g.db(), "backtest", 2, packed, 5, two)->state, "stored");
    auto third = store_packed_package(g.db(), "backtest", 3, packed, 5, two);
    EXPECT_EQ(third->state, "skipped");
    EXPECT_TRUE(third->reason.starts_with("storage for test data is full (")) << third->reason;
    EXPECT_EQ(store_packed_package(g.db(), "backtest", 1, packed, 6, two)->state, "stored");

    auto skipped = record_package_skipped(g.db(), "backtest", 2, "abc", "why not", 7);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->state, "skipped");
    EXPECT_EQ(skipped->reason, "why not");
    EXPECT_EQ(skipped->sim_version, 2);
}

}  // namespace
}  // namespace corvane::backtest
