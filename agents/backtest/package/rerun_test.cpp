#include "agents/backtest/package/rerun.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/run.hpp"
#include "agents/indicators/test_bars.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::BacktestResult;
using backtest_model::Trade;

struct Fixture {
    BacktestData data;
    backtest_model::StrategyConfig config;
    BacktestResult result;
    LoadedPackage package;

    Fixture() {
        data.test = make_bar_series(indicators::testing::make_bars(24 * 30));
        config.symbol = "XAUUSD";
        backtest_model::SignalRule s;
        s.id = "supertrend";
        config.signals.push_back(s);
        result = *run_backtest(data, config);
        package.header = package_header("backtest", data, config, Json(), &result, {}, 1, "1.0.0");
        package.prices = backtest_price_set(data);
    }
};

PackageRunner engine() {
    return [](const BacktestData& d, const backtest_model::StrategyConfig& c) { return run_backtest(d, c); };
}

// A runner answering a fixed result, to put a chosen difference in front of the comparison.
PackageRunner answering(BacktestResult r) {
    return [r](const BacktestData&, const backtest_model::StrategyConfig&) -> Result<BacktestResult> { return r; };
}

TEST(BacktestRerun, SameResultFromTheStoredPrices) {
    Fixture f;
    auto r = rerun_backtest_package(f.package, f.result, "1.0.0", engine());
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->same);
    EXPECT_TRUE(r->reasons.empty());
    EXPECT_TRUE(r->summary.starts_with("Same result from the stored prices: ")) << r->summary;
    EXPECT_EQ(r->then, r->now);
    EXPECT_EQ(r->result, f.result);
    const std::string json = backtest_rerun_json(*r);
    EXPECT_TRUE(json.starts_with(R"({"same":true,"summary":"Same result from the stored prices: )")) << json;
    EXPECT_NE(json.find(R"("sim_then":2,"sim_now":2,"app_then":"1.0.0","app_now":"1.0.0","data_hash":")"),
              std::string::npos);

    f.package.header.sim_version = 1;
    auto older = rerun_backtest_package(f.package, std::nullopt, "1.0.0", engine());
    EXPECT_TRUE(older->same);
    EXPECT_TRUE(older->summary.ends_with(" The simulator changed since (version 1 then, 2 now) without changing this "
                                         "result."));
}

TEST(BacktestRerun, NetRAloneDiffersAndTheWhySentencesByVersion) {
    Fixture f;
    auto moved = f.result;
    moved.stats.net_r += 0.01;
    auto r = rerun_backtest_package(f.package, f.result, "1.0.0", answering(moved));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->same);
    EXPECT_EQ(r->summary, "The rerun from the stored prices gives a different result.");
    ASSERT_EQ(r->reasons.size(), 2u);
    EXPECT_TRUE(r->reasons[0].starts_with("Total: ")) << r->reasons[0];
    EXPECT_TRUE(r->reasons[1].starts_with("Why: unknown.")) << r->reasons[1];

    auto other_app = rerun_backtest_package(f.package, f.result, "2.0.0", answering(moved));
    EXPECT_TRUE(other_app->reasons.back().starts_with("Why: the prices matched their fingerprint and the simulator "
                                                       "version is the same, so another part of the app that changed "
                                                       "between version 1.0.0 and 2.0.0"));
    f.package.header.sim_version = 1;
    auto other_sim = rerun_backtest_package(f.package, f.result, "2.0.0", answering(moved));
    EXPECT_TRUE(other_sim->reasons.back().starts_with("Why: the simulator changed since this run was saved (version 1 "
                                                       "then, 2 now)."));
}

TEST(BacktestRerun, NoDigestAndTradesExistingOnlyThen) {
    Fixture f;
    ASSERT_GE(f.result.trades.size(), 3u);
    f.package.header.digest.reset();
    auto fewer = f.result;
    fewer.trades.resize(2);
    auto stored = f.result;
    stored.trades.resize(3);
    auto r = rerun_backtest_package(f.package, stored, "1.0.0", answering(fewer));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->same);
    EXPECT_EQ(r->then.trades, 0u);
    EXPECT_EQ(r->then.trades_sha256, "");
    EXPECT_EQ(r->reasons[0], fmt::format("Trades: 0 then, {} now.", fewer.stats.trades));
    const std::string agree = fmt::format("The trades agree up to trade 2; trade 3 (entered {}) exists only then.",
                                          stored.trades[2].entry_time);
    EXPECT_NE(std::find(r->reasons.begin(), r->reasons.end(), agree), r->reasons.end());

    auto changed = f.result;
    changed.trades[1].r += 1e-6;
    auto first = rerun_backtest_package(f.package, f.result, "1.0.0", answering(changed));
    bool found = false;
    for (const auto& s : first->reasons) found |= s.starts_with("The first trade that differs is trade 2 (entered ");
    EXPECT_TRUE(found);
}

TEST(BacktestRerun, OnlyASingleBacktestPackage) {
    Fixture f;
    f.package.header.kind = "walk_forward";
    auto r = rerun_backtest_package(f.package, std::nullopt, "1.0.0", engine());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "this package isn't a single backtest");
}

}  // namespace
}  // namespace corvane::backtest
