#include "app/tools/overfit.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/trade_records/backtest_trials.hpp"
#include "core/text/text.hpp"

namespace corvane::app {

namespace {

constexpr double kEuler = 0.5772156649015329;
constexpr double kE = 2.718281828459045;
constexpr double kRootDays = 15.874507866387544;  // sqrt(252)
constexpr std::string_view kUnknownVerdict =
    "Trial count unknown: the app couldn't update its record of the configurations tried on this symbol and "
    "timeframe, so this Sharpe can't be deflated for them. Treat it as the best of an unknown number of tries.";

std::optional<double> rounded(std::optional<double> v, int decimals) {
    if (!v) return v;
    return text::round_dp(*v, decimals);
}

std::string pct0(double p) { return text::number_fixed(p * 100, 0); }

}  // namespace

backtest_model::Overfit overfit_check(const backtest_model::BacktestResult& result,
                                      const std::optional<TrialTally>& tally, std::string_view error) {
    const auto& d = result.daily;
    const double sh = result.stats.sharpe;
    const double years = result.stats.years;
    const double sr = d.sd > 0 ? d.mean / d.sd : 0.0;
    const auto n = static_cast<std::int64_t>(d.n);
    backtest_model::Overfit o;
    o.years = text::round_dp(years, 2);
    o.annual_sharpe = text::round_dp(sh, 2);
    const auto psr = trade_records::probabilistic_sharpe(n, sr, 0, d.skew, d.kurt);
    o.psr = rounded(psr, 3);
    if (!tally) {
        o.trials = 0;
        o.expected_max_sharpe = 0;
        o.verdict = std::string(kUnknownVerdict);
        o.trials_unknown = std::string(error);
        return o;
    }
    const std::int64_t big_n = tally->configurations;
    const double x = static_cast<double>(std::max<std::int64_t>(big_n, 1));
    double v = 0;
    const auto& s = tally->sharpes;
    if (s.size() >= 2) {
        double mean = 0;
        for (double a : s) mean += a / kRootDays;
        mean /= static_cast<double>(s.size());
        for (double a : s) v += (a / kRootDays - mean) * (a / kRootDays - mean);
        v /= static_cast<double>(s.size() - 1);
    } else if (n >= 2) {
        v = std::max(1 - sr * d.skew + sr * sr * (d.kurt - 1) / 4, 0.0) / static_cast<double>(n - 1);
    }
    double e0 = 0, ea = 0;
    if (big_n >= 2) {
        const double q = (1 - kEuler) * trade_records::inverse_normal_cdf(1 - 1 / x) +
                         kEuler * trade_records::inverse_normal_cdf(1 - 1 / (x * kE));
        if (v > 0) e0 = std::sqrt(v) * q;
        if (years > 0) ea = std::sqrt(1 / years) * q;
    }
    const auto dsr = big_n > 1 ? trade_records::probabilistic_sharpe(n, sr, e0, d.skew, d.kurt) : psr;
    std::optional<double> min_btl;
    if (big_n > 1 && sh > 0) min_btl = 2 * std::log(x) / (sh * sh);
    o.trials = static_cast<std::uint64_t>(x);
    o.expected_max_sharpe = text::round_dp(ea, 2);
    o.dsr = rounded(dsr, 3);
    o.min_btl_years = rounded(min_btl, 1);
    const auto trials = static_cast<std::uint64_t>(x);
    if (n < 30) {
        o.verdict = "Too few days of results to test.";
    } else if (!(sh > 0)) {
        o.verdict = "No positive Sharpe to deflate.";
    } else {
        o.verdict = fmt::format(
            "The best of {} no-edge strategies on {} years would show a Sharpe of about {}; this one shows {}.", trials,
            text::number_fixed(years, 1), text::number_fixed(ea, 2), text::number_fixed(sh, 2));
        if (dsr && *dsr >= 0.95)
            o.verdict += fmt::format(
                " Deflated for the {} trials, the chance of a real edge is {}%: the result survives selection.", trials,
                pct0(*dsr));
        else if (dsr)
            o.verdict += fmt::format(
                " Deflated for the {} trials, the chance of a real edge is only {}% (needs 95%): not distinguishable "
                "from the luckiest of {} tries.",
                trials, pct0(*dsr), trials);
        if (big_n > 1 && min_btl && *min_btl > years)
            o.verdict += fmt::format(" {} trials need about {} years of data not to produce this Sharpe by chance; {} are "
                                     "available.",
                                     trials, text::number_fixed(*min_btl, 1), text::number_fixed(years, 1));
    }
    return o;
}

std::vector<std::string> overfit_notes(const backtest_model::BacktestResult& result, std::string_view symbol,
                                       std::string_view timeframe) {
    std::vector<std::string> notes;
    if (!result.overfit) return notes;
    const auto& o = *result.overfit;
    const double sh = result.stats.sharpe;
    const double years = result.stats.years;
    if (o.trials_unknown)
        notes.push_back(fmt::format("Trial count unknown: the app couldn't update its record of the configurations "
                                    "tried on {} {}, so the overfitting check can't deflate this Sharpe for them.",
                                    symbol, timeframe));
    if (o.dsr && *o.dsr < 0.95 && sh > 0 && result.daily.n >= 30)
        notes.push_back(fmt::format("Deflated for the {} configuration(s) tried on {} {}, the chance this Sharpe is a "
                                    "real edge is {}% (under 95%): not distinguishable from luck.",
                                    o.trials, symbol, timeframe, pct0(*o.dsr)));
    if (o.min_btl_years && *o.min_btl_years > years)
        notes.push_back(fmt::format("{} configuration(s) tried need about {} years of data not to show this Sharpe by "
                                    "chance; {} are available.",
                                    o.trials, text::number_fixed(*o.min_btl_years, 1), text::number_fixed(years, 1)));
    return notes;
}

}  // namespace corvane::app
