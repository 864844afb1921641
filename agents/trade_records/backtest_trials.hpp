#pragma once
// The log of backtest trials (one row per backtest run, with a fingerprint of the configuration
// tried) and the statistics the backtest tools build their multiple-testing check from: the number
// of configurations tried per market and timeframe with their Sharpe ratios, the standard normal
// quantile and distribution function, and the probabilistic Sharpe ratio.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_records {

// 64-bit FNV-1a of the bytes, and the configuration fingerprint: that hash as 16 lower-case hex
// digits with leading zeros.
std::uint64_t fnv1a_64(std::string_view bytes);
std::string config_fingerprint(std::string_view config_text);

struct BacktestTrial {
    std::string symbol;
    std::string timeframe;
    std::string name;
    std::string config_text;
    std::optional<double> sharpe;
    double expectancy_r = 0;
    std::uint32_t trades = 0;
};

// Appends one trial, stamped with the wall clock (created_at 0 for a clock before 1970). The
// database error is returned unchanged.
Status record_backtest_trial(records::SharedDb& shared, const BacktestTrial& trial);
// The same on a connection the caller already holds, stamped with created_at.
Status record_backtest_trial(sql::Db& db, const BacktestTrial& trial, std::int64_t created_at);

struct TrialStats {
    std::int64_t configurations = 0;  // distinct configurations tried, with or without a Sharpe
    std::vector<double> sharpes;      // one per configuration that has one: its newest logged Sharpe
    bool operator==(const TrialStats&) const = default;
};

// The trials of a symbol and timeframe. Both reads run under one hold of the lock. The Sharpe of a
// configuration logged more than once is the one of its newest row that has a Sharpe; the list is
// ordered by those rows' ids.
Result<TrialStats> trial_stats(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe);
Result<TrialStats> trial_stats(sql::Db& db, std::string_view symbol, std::string_view timeframe);

// The standard normal quantile by Acklam's rational approximation (no refinement step): NaN for p
// outside [0, 1] or NaN, -inf at 0 and +inf at 1.
double inverse_normal_cdf(double p);

// The standard normal distribution function by Abramowitz and Stegun 26.2.17.
double normal_cdf(double z);

// The probability that the true Sharpe ratio exceeds the benchmark, from n observations of a
// per-period Sharpe ratio with the given skewness and (non-excess) kurtosis. None for n < 3 or when
// the variance term is not above 0.
std::optional<double> probabilistic_sharpe(std::int64_t n, double sharpe, double benchmark, double skewness,
                                           double kurtosis);

}  // namespace corvane::trade_records
