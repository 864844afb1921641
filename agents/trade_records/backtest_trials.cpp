#include "agents/trade_records/backtest_trials.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_records {
namespace {

constexpr std::string_view kInsertTrial =
    "INSERT INTO backtest_trials (created_at, symbol, tf, name, config_hash, sharpe, expectancy_r, trades) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kConfigCount =
    "SELECT COUNT(DISTINCT config_hash) FROM backtest_trials WHERE symbol = ?1 AND tf = ?2";
// SQLite takes a bare column of an aggregate query holding max() from the row with the maximum, so
// each configuration speaks through its newest row with a Sharpe.
constexpr std::string_view kNewestSharpes =
    "SELECT sharpe, MAX(id) AS newest FROM backtest_trials WHERE symbol = ?1 AND tf = ?2 AND sharpe IS NOT NULL "
    "GROUP BY config_hash ORDER BY newest";

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string config_fingerprint(std::string_view config_text) { return fmt::format("{:016x}", fnv1a_64(config_text)); }

Status record_backtest_trial(sql::Db& db, const BacktestTrial& trial, std::int64_t created_at) {
    return db.run(kInsertTrial, created_at, trial.symbol, trial.timeframe, trial.name,
                  config_fingerprint(trial.config_text), trial.sharpe, trial.expectancy_r,
                  static_cast<std::int64_t>(trial.trades));
}

Status record_backtest_trial(records::SharedDb& shared, const BacktestTrial& trial) {
    auto g = shared.lock();
    return record_backtest_trial(g.db(), trial, records::now_ms());
}

Result<TrialStats> trial_stats(sql::Db& db, std::string_view symbol, std::string_view timeframe) {
    TrialStats out;
    CORVANE_TRY(count, db.query_int(kConfigCount, symbol, timeframe));
    out.configurations = count->value_or(0);
    CORVANE_TRY(lent, db.lease(kNewestSharpes));
    auto& st = lent->stmt();
    st.bind_all(symbol, timeframe);
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(sharpe, records::row_get_f64(st, 0));
        out.sharpes.push_back(*sharpe);
    }
    return out;
}

Result<TrialStats> trial_stats(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe) {
    auto g = shared.lock();
    return trial_stats(g.db(), symbol, timeframe);
}

double inverse_normal_cdf(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01,  -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double kLow = 0.02425;
    constexpr double kHigh = 1 - kLow;
    if (std::isnan(p) || p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    };
    if (p < kLow) return tail(std::sqrt(-2 * std::log(p)));
    if (p <= kHigh) {
        const double q = p - 0.5;
        const double r = q * q;
        return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
               (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    return -tail(std::sqrt(-2 * std::log(1 - p)));
}

double normal_cdf(double z) {
    const double t = 1 / (1 + 0.2316419 * std::abs(z));
    const double density = std::exp(-z * z / 2) / 2.5066282746310002;
    double tail =
        density * t *
        (0.319381530 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
    tail = std::clamp(tail, 0.0, 1.0);
    return z < 0 ? tail : 1 - tail;
}

std::optional<double> probabilistic_sharpe(std::int64_t n, double sharpe, double benchmark, double skewness,
                                           double kurtosis) {
    if (n < 3) return std::nullopt;
    const double d = 1 - skewness * sharpe + sharpe * sharpe * (kurtosis - 1) / 4;
    if (!(d > 0)) return std::nullopt;
    const double z = (sharpe - benchmark) * std::sqrt(static_cast<double>(n - 1)) / std::sqrt(d);
    return normal_cdf(z);
}

}  // namespace corvane::trade_records
