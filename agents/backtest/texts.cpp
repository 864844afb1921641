#include "agents/backtest/texts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/statistics.hpp"
#include "agents/indicators/catalogue.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::BacktestResult;

double span_years_of(const SimulationRun& run) {
    if (run.equity.empty()) return 0;
    return std::max(static_cast<double>(run.equity.back().t - run.equity.front().t) / 31557600.0, 0.0);
}

std::vector<std::int64_t> tested_times(const BacktestData& data, std::size_t first_bar) {
    std::vector<std::int64_t> out;
    for (std::size_t i = first_bar; i < data.test.size(); ++i)
        if (data.test.seconds[i] != kNoTime) out.push_back(data.test.seconds[i]);
    return out;
}

}  // namespace

std::string fixed_text(double v, int decimals, bool sign) {
    std::string s = text::number_fixed(text::round_dp(v, decimals), decimals);
    if (sign && std::isfinite(v) && !s.empty() && s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

backtest_model::Provenance result_provenance(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                             std::size_t first_bar, double years) {
    backtest_model::Provenance p;
    p.source = std::string(backtest_model::kPriceSource);
    p.timeframe = config.timeframe;
    const std::size_t n = data.test.size();
    p.bars = first_bar < n ? n - first_bar : 0;
    if (p.bars > 0) {
        p.first = data.test.bars[first_bar].time;
        p.last = data.test.bars.back().time;
    }
    p.years = text::round_dp(years, 2);
    const auto times = tested_times(data, first_bar);
    std::vector<std::string> labels;
    labels.reserve(times.size());
    for (auto t : times) labels.push_back(market::format_mt_time(t));
    auto gaps = backtest_model::find_gaps(times, labels, config.timeframe);
    p.gap_count = gaps.count;
    p.largest_gaps = std::move(gaps.largest);
    p.sunday_bars = backtest_model::sunday_bar_count(times);
    p.spread_model = backtest_model::spread_model_text(config.costs.spread_points);
    if (!times.empty()) p.stress_covered = backtest_model::stress_covered(times.front(), times.back());
    return p;
}

std::vector<std::string> result_warnings(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                         const BacktestResult& result, double span_years) {
    std::vector<std::string> w = data.warnings;
    const auto& s = result.stats;
    if (s.trades < 30)
        w.push_back(fmt::format("Only {} trades: too few to tell skill from luck. Test more history or more symbols.",
                                s.trades));
    if (span_years < 2.0)
        w.push_back(fmt::format(
            "{} years of history: the equal-period consistency check wants five periods with 30 trades each, which "
            "one or two years rarely give. Extend the history (Price history tab) before trusting the shape of the "
            "curve.",
            fixed_text(span_years, 1)));
    if (result.provenance && result.provenance->stress_covered.empty())
        w.emplace_back(
            "The period covers no stress regime (2008 crisis, January 2015 SNB, March 2020, the 2022 rate cycle): the "
            "drawdowns seen are fair-weather drawdowns.");
    if (result.provenance && result.provenance->gap_count > 0) {
        const auto& largest = result.provenance->largest_gaps;
        w.push_back(fmt::format(
            "The history has {} gap(s) outside weekends (largest {} h from {}): stops inside a gap are approximated "
            "conservatively, and signals around them are suspect.",
            result.provenance->gap_count, fixed_text(largest.empty() ? 0.0 : largest[0].second, 0),
            largest.empty() ? std::string("?") : largest[0].first));
    }
    if (result.out_of_sample.trades < 30)
        w.push_back(fmt::format(
            "Only {} out-of-sample trades: fewer than 30, so the out-of-sample check carries little weight.",
            result.out_of_sample.trades));
    const std::size_t n = data.test.size();
    bool no_volume = true;
    for (std::size_t i = n > 50 ? n - 50 : 0; i < n; ++i)
        if (data.test.bars[i].volume > 0) no_volume = false;
    if (no_volume) {
        for (const auto& sig : config.signals) {
            const auto* def = indicators::find_indicator(sig.id);
            if (def && def->needs_volume) {
                w.emplace_back(
                    "Volume indicators had no volume data (EA older than v2.22, or a CSV without volume) and stayed "
                    "neutral.");
                break;
            }
        }
    }
    return w;
}

std::string result_verdict(const BacktestResult& result) {
    const auto& s = result.stats;
    const double e = s.expectancy_r, pf = s.profit_factor;
    const double e_out = result.out_of_sample.expectancy_r;
    const auto n_out = result.out_of_sample.trades;
    const bool held = e_out > 0 && n_out >= 10;
    auto no_edge = [&] {
        return fmt::format("No edge: {}R per trade after costs. This strategy lost money on this market and period.",
                           fixed_text(e, 2, true));
    };
    if (s.trades == 0) return "No trades: the entry conditions never lined up. Loosen the threshold or use fewer signals.";
    if (s.trades < 30) return fmt::format("Inconclusive: {} trades is too few to judge.", s.trades);
    if (e > 0.15 && pf >= 1.3 && held)
        return fmt::format(
            "Promising: +{}R per trade, profit factor {}, and it held up out of sample ({}R over {} trades). Still "
            "check other symbols and periods before trusting it.",
            fixed_text(e, 2), fixed_text(pf, 2), fixed_text(e_out, 2, true), n_out);
    if (e <= 0) return no_edge();
    if (held)
        return fmt::format(
            "A small edge: +{}R per trade that also held out of sample. Costs or a bad patch could erase it.",
            fixed_text(e, 2));
    if (result.in_sample.expectancy_r > 0)
        return fmt::format(
            "Fragile: profitable overall (+{}R per trade) but not in the out-of-sample period ({}R over {} trades), a "
            "sign of curve fitting.",
            fixed_text(e, 2), fixed_text(e_out, 2, true), n_out);
    return no_edge();
}

BacktestResult backtest_result_texts(const BacktestData& data, const backtest_model::StrategyConfig& config,
                                     SimulationRun run) {
    const double years = span_years_of(run);
    const std::size_t first_bar = run.first_bar;
    BacktestResult r = build_backtest_result(data, config, std::move(run));
    r.provenance = result_provenance(data, config, first_bar, years);
    r.warnings = result_warnings(data, config, r, years);
    r.verdict = result_verdict(r);
    return r;
}

}  // namespace corvane::backtest
