#include "agents/trade_records/backtest_trials.hpp"

#include <cmath>
#include <limits>

#include <boost/math/distributions/normal.hpp>

#include "agents/records/test_db.hpp"

namespace corvane::trade_records {
namespace {

TEST(ConfigFingerprint, PublishedFnv1aVectors) {
    EXPECT_EQ(config_fingerprint(""), "cbf29ce484222325");  // the offset basis
    EXPECT_EQ(config_fingerprint("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(config_fingerprint("foobar"), "85944171f73967e8");
    // Leading zeros are written.
    EXPECT_EQ(config_fingerprint("a").size(), 16u);
    EXPECT_EQ(fmt::format("{:016x}", std::uint64_t{0x1f}), "000000000000001f");
}

class TrialLog : public records::testing::HistoryDbTest {
protected:
    void log(std::string symbol, std::string tf, std::string config, std::optional<double> sharpe) {
        BacktestTrial t{std::move(symbol), std::move(tf), "run", std::move(config), sharpe, 0.3, 12};
        ASSERT_TRUE(record_backtest_trial(shared(), t).has_value());
    }
    TrialStats stats(std::string_view symbol = "EURUSD", std::string_view tf = "H1") {
        auto r = trial_stats(shared(), symbol, tf);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : TrialStats{};
    }
};

TEST_F(TrialLog, CountsConfigurationsAndKeepsEachOnesNewestSharpe) {
    EXPECT_EQ(stats(), (TrialStats{0, {}}));
    log("EURUSD", "H1", R"({"fast":10})", 0.8);
    log("EURUSD", "H1", R"({"fast":10})", 1.1);  // same text: same configuration, newer Sharpe
    log("EURUSD", "H1", R"({"fast":11})", 0.4);  // one character changed: another configuration
    log("EURUSD", "H1", R"({"fast":12})", std::nullopt);  // counted, no Sharpe
    log("EURUSD", "H1", R"({"fast":13})", 0.2);
    log("EURUSD", "H1", R"({"fast":13})", std::nullopt);  // a later run without a Sharpe keeps 0.2
    log("EURUSD", "H4", R"({"fast":10})", 9.0);           // other timeframe
    log("GBPUSD", "H1", R"({"fast":10})", 9.0);           // other market
    EXPECT_EQ(stats(), (TrialStats{4, {1.1, 0.4, 0.2}}));
    EXPECT_EQ(stats("EURUSD", "H4"), (TrialStats{1, {9.0}}));

    auto g = shared().lock();
    auto st = g->prepare("SELECT config_hash, trades, expectancy_r, created_at > 0 FROM backtest_trials WHERE id = 1");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->text(0), config_fingerprint(R"({"fast":10})"));
    EXPECT_EQ(st->int64(1), 12);
    EXPECT_DOUBLE_EQ(st->real(2), 0.3);
    EXPECT_EQ(st->int64(3), 1);
}

TEST_F(TrialLog, DatabaseErrorsAreReturned) {
    {
        auto g = shared().lock();
        ASSERT_TRUE(g->exec("DROP TABLE backtest_trials").has_value());
    }
    EXPECT_FALSE(record_backtest_trial(shared(), BacktestTrial{"EURUSD", "H1", "x", "{}", 1.0, 0, 0}).has_value());
    EXPECT_FALSE(trial_stats(shared(), "EURUSD", "H1").has_value());
}

TEST(InverseNormalCdf, AgreesWithBoostWithinAcklamsError) {
    const boost::math::normal_distribution<double> normal;
    const double ps[] = {1e-300, 1e-100, 1e-20, 1e-10, 1e-5, 0.001, 0.01, 0.02, 0.02424, 0.02425, 0.02426,
                         0.1,    0.25,   0.4,   0.5,   0.6,  0.75,  0.9,  0.975, 0.97574, 0.97575, 0.97576,
                         0.99,   0.999,  1 - 1e-9};
    for (double p : ps) {
        const double want = boost::math::quantile(normal, p);
        const double got = inverse_normal_cdf(p);
        if (want == 0) {
            EXPECT_NEAR(got, 0, 1e-12) << p;
        } else {
            // Acklam's published relative error is 1.15e-9; the upper tail is computed from 1 - p,
            // which loses the bits of p below 1e-16.
            const double tolerance = p > 0.999 ? 1e-7 : 1.2e-9;
            EXPECT_LE(std::abs(got - want) / std::abs(want), tolerance) << p;
        }
    }
    EXPECT_NEAR(inverse_normal_cdf(0.975), 1.959964, 1e-6);
    EXPECT_NEAR(inverse_normal_cdf(0.01), -2.326348, 1e-6);
}

TEST(InverseNormalCdf, Ends) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(inverse_normal_cdf(0), -inf);
    EXPECT_EQ(inverse_normal_cdf(1), inf);
    EXPECT_TRUE(std::isnan(inverse_normal_cdf(1.5)));
    EXPECT_TRUE(std::isnan(inverse_normal_cdf(-1e-12)));
    EXPECT_TRUE(std::isnan(inverse_normal_cdf(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NormalCdf, AgreesWithBoostWithinAbramowitzAndStegunsError) {
    const boost::math::normal_distribution<double> normal;
    for (double z = -9; z <= 9; z += 0.125) EXPECT_NEAR(normal_cdf(z), boost::math::cdf(normal, z), 7.5e-8) << z;
    EXPECT_EQ(normal_cdf(-40), 0.0);
    EXPECT_EQ(normal_cdf(40), 1.0);
}

TEST(ProbabilisticSharpe, UndefinedCasesAndReduction) {
    EXPECT_FALSE(probabilistic_sharpe(2, 0.5, 0, 0, 3).has_value());
    EXPECT_FALSE(probabilistic_sharpe(-5, 0.5, 0, 0, 3).has_value());
    // 1 - 3 * 1 + 1 * (3 - 1) / 4 < 0
    EXPECT_FALSE(probabilistic_sharpe(100, 1, 0, 3, 3).has_value());
    // exactly 0: 1 - 2 * 1 + 1 * (5 - 1) / 4 = 0
    EXPECT_FALSE(probabilistic_sharpe(100, 1, 0, 2, 5).has_value());

    auto same = probabilistic_sharpe(50, 0.3, 0.3, -0.4, 6);
    ASSERT_TRUE(same.has_value());
    EXPECT_NEAR(*same, 0.5, 1e-7);

    for (double sr : {-0.4, 0.05, 0.2, 0.9}) {
        for (std::int64_t n : {3, 24, 250}) {
            auto got = probabilistic_sharpe(n, sr, 0.1, 0, 3);
            ASSERT_TRUE(got.has_value());
            const double z = (sr - 0.1) * std::sqrt(static_cast<double>(n - 1)) / std::sqrt(1 + sr * sr / 2);
            EXPECT_DOUBLE_EQ(*got, normal_cdf(z)) << sr << " " << n;
        }
    }
    // Skew and fat tails widen the estimate: less certainty than the normal case.
    EXPECT_LT(*probabilistic_sharpe(60, 0.3, 0, -1, 8), *probabilistic_sharpe(60, 0.3, 0, 0, 3));
}

}  // namespace
}  // namespace corvane::trade_records
