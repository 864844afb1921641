#include "agents/exec_quality/spread_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

constexpr std::int64_t kMonday = 1'704'067'200'000;  // 2024-01-01 00:00 UTC, a Monday
constexpr std::int64_t kHour = 3'600'000;

TEST(HourOfWeek, Cases) {
    EXPECT_EQ(hour_of_week(kMonday + 9 * kHour + 30 * 60'000), 9);
    EXPECT_EQ(hour_of_week(kMonday + 6 * 24 * kHour + 23 * kHour + 59 * 60'000), 167);
    EXPECT_EQ(hour_of_week(0), 72);   // a Thursday
    EXPECT_EQ(hour_of_week(-1), 71);  // Wednesday 23:59:59.999
    EXPECT_EQ(hour_of_week(kMonday + 7 * 24 * kHour), 0);
}

class SpreadSamplesDb : public records::testing::HistoryDbTest {
protected:
    std::string rows() {
        auto g = shared().lock();
        auto st = g->prepare("SELECT symbol, how, n, sum, max, updated_at FROM spread_samples ORDER BY symbol, how");
        std::string out;
        while (*st->step())
            out += fmt::format("{} {} {} {} {} {};", st->text(0), st->int64(1), st->int64(2), st->real(3), st->real(4),
                               st->int64(5));
        return out;
    }
};

TEST_F(SpreadSamplesDb, RecordsRunningTotalsPerSymbolAndHour) {
    const std::int64_t at = kMonday + 9 * kHour + 30 * 60'000;
    record_spread_sample(shared(), " eurusd", at, 1.0);
    record_spread_sample(shared(), "EURUSD\t", at + 60'000, 3.0);
    EXPECT_EQ(rows(), fmt::format("EURUSD 9 2 4 3 {};", at + 60'000));

    // Ignored: negative, infinite, NaN. Counted: 0 and -0.
    record_spread_sample(shared(), "GBPUSD", at, -0.1);
    record_spread_sample(shared(), "GBPUSD", at, std::numeric_limits<double>::infinity());
    record_spread_sample(shared(), "GBPUSD", at, std::nan(""));
    EXPECT_EQ(num("SELECT COUNT(*) FROM spread_samples WHERE symbol = 'GBPUSD'"), 0);
    record_spread_sample(shared(), "GBPUSD", at, 0.0);
    record_spread_sample(shared(), "GBPUSD", at, -0.0);
    EXPECT_EQ(num("SELECT n FROM spread_samples WHERE symbol = 'GBPUSD'"), 2);

    // Full case mapping: ß becomes SS.
    record_spread_sample(shared(), "straße", at, 2.0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM spread_samples WHERE symbol = 'STRASSE'"), 1);
}

TEST_F(SpreadSamplesDb, BatchEndsAsTheSameSamplesOneByOne) {
    std::vector<SpreadSample> batch;
    for (int i = 0; i < 30; ++i)
        batch.push_back(SpreadSample{i % 3 == 0 ? "eurusd " : "XAUUSD", kMonday + i * 20 * 60'000, 0.5 * i});
    batch.push_back(SpreadSample{"EURUSD", kMonday, -1.0});
    batch.push_back(SpreadSample{"EURUSD", kMonday, std::nan("")});
    for (const auto& s : batch) record_spread_sample(shared(), s.symbol, s.at_ms, s.spread);
    const std::string one_by_one = rows();
    run("DELETE FROM spread_samples");
    record_spread_samples(shared(), batch);
    EXPECT_EQ(rows(), one_by_one);
    EXPECT_NE(one_by_one, "");
}

TEST_F(SpreadSamplesDb, ProfileFiguresAndJson) {
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES "
        "('EURUSD', 9, 10, 20.0, 4.0, 1), ('EURUSD', 30, 30, 90.0, 7.5, 1)");
    const std::int64_t at_nine = kMonday + 9 * kHour;
    auto p = spread_profile_impl(shared(), " eurusd ", at_nine);
    EXPECT_EQ(p.symbol, "EURUSD");
    EXPECT_EQ(p.samples, 40u);
    EXPECT_DOUBLE_EQ(p.typical, 2.8);
    EXPECT_DOUBLE_EQ(p.worst_routine, 3.0);
    ASSERT_TRUE(p.now.has_value());
    EXPECT_DOUBLE_EQ(*p.now, 2.0);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(spread_profile_json(p),
              R"({"symbol":"EURUSD","samples":40,"typical":2.8,"worst_routine":3.0,"now":2.0,"by_hour":[)"
              R"({"hour_of_week":9,"n":10,"mean":2.0,"max":4.0},{"hour_of_week":30,"n":30,"mean":3.0,"max":7.5}]})");

    // An hour without a row: no now, though other hours have rows.
    EXPECT_FALSE(spread_profile_impl(shared(), "EURUSD", at_nine + kHour).now.has_value());

    // No rows at all.
    auto none = spread_profile_impl(shared(), "gbpusd", at_nine);
    EXPECT_EQ(none, (SpreadProfile{std::nullopt, "GBPUSD", {}, 0, 0, 0}));
    EXPECT_EQ(spread_profile_json(none),
              R"({"symbol":"GBPUSD","samples":0,"typical":0.0,"worst_routine":0.0,"now":null,"by_hour":[]})");
}

TEST_F(SpreadSamplesDb, DatabaseErrorIsAnErrorForTheCommandAndEmptyForReaders) {
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES ('EURUSD', 9, 10, 20.0, 4.0, 1)");
    run("ALTER TABLE spread_samples RENAME TO spread_samples_old");
    auto r = read_spread_profile(shared(), "EURUSD", kMonday);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("no such table: spread_samples"), std::string::npos) << r.error().message;
    EXPECT_EQ(spread_profile_impl(shared(), "eurusd", kMonday), (SpreadProfile{std::nullopt, "EURUSD", {}, 0, 0, 0}));
    record_spread_sample(shared(), "EURUSD", kMonday, 1.0);  // dropped, no throw
}

}  // namespace
}  // namespace corvane::exec_quality
