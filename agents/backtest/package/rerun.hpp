#pragma once
// Rerunning a saved backtest from its experiment package: the same configuration on the stored
// prices, compared with the digest the package recorded when the run was saved. Pure computation:
// no database, no lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/package/package.hpp"
#include "agents/backtest_model/result.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

struct BacktestRerun {
    bool same = false;
    std::string summary;
    std::vector<std::string> reasons;
    std::uint32_t sim_then = 0;
    std::uint32_t sim_now = backtest_model::kSimVersion;
    std::string app_then;
    std::string app_now;
    std::string data_hash;
    std::vector<SeriesSource> sources;
    ResultDigest then;
    ResultDigest now;
    backtest_model::BacktestResult result;
};

// Two trades are the same when side, times and reason are equal and their R differ by at most 1e-9.
bool same_trade(const backtest_model::Trade& a, const backtest_model::Trade& b);

// The run, done by `run`, on the package's prices; fails "this package isn't a single backtest" or with
// the run's own sentence. `stored` (the saved result) only adds the first differing trade.
using PackageRunner = std::function<Result<backtest_model::BacktestResult>(const BacktestData&,
                                                                           const backtest_model::StrategyConfig&)>;
Result<BacktestRerun> rerun_backtest_package(const LoadedPackage& package,
                                             const std::optional<backtest_model::BacktestResult>& stored,
                                             std::string_view app_now, const PackageRunner& run);

// {same, summary, reasons, sim_then, sim_now, app_then, app_now, data_hash, sources, then, now, result}
std::string backtest_rerun_json(const BacktestRerun& rerun);

// A digest as its JSON object (trades, net_r, expectancy_r, end_equity, trades_sha256).
std::string result_digest_json(const ResultDigest& digest);
std::string series_sources_json(const std::vector<SeriesSource>& sources);

}  // namespace corvane::backtest
