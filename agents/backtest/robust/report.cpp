#include "agents/backtest/robust/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/simulate.hpp"
#include "agents/backtest/statistics.hpp"
#include "agents/backtest/texts.hpp"
#include "agents/market/bars.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::BacktestResult;
using backtest_model::MonteCarlo;
using backtest_model::Part;
using backtest_model::Robustness;
using backtest_model::Sensitivity;
using backtest_model::StrategyConfig;
using backtest_model::Window;

constexpr std::uint32_t kRuns = 1000;
constexpr double kMonthSeconds = 2629800.0;  // 30.4375 days
constexpr std::array<double, 5> kFactors = {0.6, 0.8, 1.0, 1.2, 1.4};

double rd(double x, int k) { return text::round_dp(x, k); }

// Element at min(round-half-away((m - 1) q), m - 1) of an ascending list.
template <typename T>
T percentile(const std::vector<T>& sorted, double q) {
    const std::size_t m = sorted.size();
    const auto idx = static_cast<std::size_t>(std::round(static_cast<double>(m - 1) * q));
    return sorted[std::min(idx, m - 1)];
}

std::int64_t seconds_of(std::string_view text) { return market::parse_mt_time(text).value_or(0); }

struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

Span tested_span(const BacktestResult& r) {
    Span s;
    s.start = seconds_of(r.first);
    s.end = market::parse_mt_time(r.last).value_or(s.start);
    return s;
}

std::string first10(const std::string& t) { return t.size() < 10 ? std::string() : t.substr(0, 10); }

std::vector<double> r_values(const BacktestResult& result) {
    std::vector<double> r;
    r.reserve(result.trades.size());
    for (const auto& t : result.trades) r.push_back(t.r);
    return r;
}

RerunOutcome rerun_with(const BacktestData& data, const CompiledSignals& compiled, const StrategyConfig& config,
                        std::span<const std::int8_t> directions) {
    const auto run = simulate_bars(data, config, compiled, directions, false);
    const auto stats = trade_stats(run.trades);
    return {stats.expectancy_r, stats.trades};
}

std::vector<Part> confidence_parts(const BacktestResult& result, const Robustness& rb, double double_cost) {
    const auto trades = result.stats.trades;
    const auto& sig = rb.significance;
    const auto& mc = rb.monte_carlo;
    std::vector<Part> parts;

    {
        Part p{"sample size", 0, 20, {}};
        if (trades >= 200) p.points = 20, p.note = fmt::format("{} trades: a solid sample.", trades);
        else if (trades >= 100) p.points = 15, p.note = fmt::format("{} trades: a fair sample.", trades);
        else if (trades >= 50)
            p.points = 10, p.note = fmt::format("{} trades: a thin sample; one lucky month can tilt it.", trades);
        else if (trades >= 30) p.points = 5, p.note = fmt::format("{} trades: barely enough to measure.", trades);
        else p.note = fmt::format("{} trades: too few to tell skill from luck.", trades);
        parts.push_back(std::move(p));
    }
    {
        Part p{"beats luck", 0, 15, {}};
        if (trades < 10 || result.stats.expectancy_r <= 0) {
            p.note = "No positive edge to test.";
        } else {
            const double luck = sig.luck_pct;
            p.points = luck <= 1 ? 15 : luck <= 5 ? 12 : luck <= 10 ? 8 : luck <= 25 ? 4 : 0;
            if (trades < 30) p.points = std::min<std::uint32_t>(p.points, 4);
            const char* suffix = luck > 10      ? " That is not convincing."
                                 : trades < 30 ? " Too few trades for this test to carry weight."
                                               : "";
            p.note = fmt::format(
                "If the rules had no real edge, an average this good would still turn up by chance about {}% of the "
                "time (t = {}).{}",
                fixed_text(luck, 0), fixed_text(sig.t_stat, 2), suffix);
        }
        parts.push_back(std::move(p));
    }
    {
        Part p{"out of sample", 0, 15, {}};
        const auto& oos = result.out_of_sample;
        if (oos.trades < 10) {
            p.points = 3;
            p.note = fmt::format("Only {} out-of-sample trades: the fair test is too small.", oos.trades);
        } else if (oos.expectancy_r > 0) {
            p.points = 15;
            p.note = fmt::format("Still made money on the part it never saw ({}R per trade over {} trades).",
                                 fixed_text(oos.expectancy_r, 2, true), oos.trades);
        } else {
            p.note = fmt::format(
                "Lost money on the part it never saw ({}R per trade over {} trades): a curve-fit warning.",
                fixed_text(oos.expectancy_r, 2, true), oos.trades);
        }
        parts.push_back(std::move(p));
    }
    {
        Part p{"luck of the draw", 0, 15, {}};
        if (trades < 10) {
            p.note = "Not enough trades to resample.";
        } else {
            const double lp = mc.loss_prob_pct;
            p.points = lp <= 2 ? 15 : lp <= 10 ? 11 : lp <= 25 ? 6 : lp <= 40 ? 2 : 0;
            p.note = fmt::format(
                "Rebuilding the trade history {} times from blocks of its own consecutive trades (so losing streaks "
                "stay together), {}% of those histories ended at a loss; the middle one made {}% with a {}% "
                "drawdown.",
                mc.runs, fixed_text(lp, 0), fixed_text(mc.net_p50_pct, 1, true), fixed_text(mc.dd_p50_pct, 1));
        }
        parts.push_back(std::move(p));
    }
    {
        Part p{"equal-period consistency", 0, 15, {}};
        if (trades < 10 || rb.windows.empty()) {
            p.note = "No periods to compare.";
        } else {
            const double ratio = static_cast<double>(rb.positive_windows) / static_cast<double>(rb.windows.size());
            p.points = ratio >= 0.99 ? 15 : ratio >= 0.79 ? 12 : ratio >= 0.59 ? 7 : ratio >= 0.39 ? 3 : 0;
            p.note = fmt::format("Made money in {} of {} equal periods.{}", rb.positive_windows, rb.windows.size(),
                                 ratio < 0.6 ? " The result comes from a few good stretches." : "");
        }
        parts.push_back(std::move(p));
    }
    {
        Part p{"not over-tuned", 0, 10, {}};
        if (rb.sensitivity.empty()) {
            p.points = 5;
            p.note = "Nothing to vary.";
        } else {
            std::size_t robust = 0;
            std::string fragile;
            for (const auto& s : rb.sensitivity) {
                if (s.robust) {
                    ++robust;
                    continue;
                }
                if (!fragile.empty()) fragile += " and ";
                fragile += s.what;
            }
            p.points = static_cast<std::uint32_t>(
                std::round(10.0 * static_cast<double>(robust) / static_cast<double>(rb.sensitivity.size())));
            p.note = fragile.empty()
                         ? std::string("The edge survives nudging the stop, the target and the threshold by up to "
                                       "40%: not tuned to exact numbers.")
                         : fmt::format(
                               "The edge disappears when the {} moves by 20-40%: it may be tuned to this exact "
                               "setting.",
                               fragile);
        }
        parts.push_back(std::move(p));
    }
    {
        Part p{"survives costs", 0, 10, {}};
        if (trades < 10) {
            p.note = "No trades.";
        } else if (double_cost > 0) {
            p.points = 10;
            p.note = fmt::format("Still profitable with the spread doubled ({}R per trade).",
                                 fixed_text(double_cost, 2, true));
        } else {
            p.note = fmt::format(
                "Loses with the spread doubled ({}R per trade): the edge is thinner than the costs.",
                fixed_text(double_cost, 2, true));
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

std::vector<std::string> narrative_of(const BacktestResult& result, const Robustness& rb) {
    const auto& st = result.stats;
    if (st.trades == 0)
        return {"The rules never lined up, so there were no trades. Loosen the entry conditions or test a longer "
                "period."};
    std::vector<std::string> out;
    std::string w;
    if (st.losses == 0)
        w = fmt::format("All {} trades won (average {}R), which no strategy keeps up: expect losses.", st.trades,
                        fixed_text(st.avg_win_r, 2, true));
    else if (st.wins == 0)
        w = fmt::format("Every trade lost (average {}R).", fixed_text(st.avg_loss_r, 2));
    else
        w = fmt::format(
            "It won {}% of them; the average winner made {} times what the average loser lost ({}R against {}R).",
            fixed_text(st.win_rate, 0), fixed_text(st.avg_win_r / -st.avg_loss_r, 2), fixed_text(st.avg_win_r, 2, true),
            fixed_text(st.avg_loss_r, 2));
    const std::string period = st.years < 1 ? fixed_text(std::max(st.years * 12, 1.0), 0) + " months"
                                            : fixed_text(st.years, 1) + " years";
    out.push_back(fmt::format(
        "Over {} ({} to {}), this strategy would have made {} trades on {} ({} a month), risking {}% of the account "
        "on each. {}",
        period, first10(result.first), first10(result.last), st.trades, result.config.symbol,
        fixed_text(rb.expect.trades_per_month, 1), text::number_text(result.config.risk_pct), w));
    out.push_back(fmt::format(
        "After the spread, slippage and commission, the account would have gone from {} to {} ({}%, {}% a year). The "
        "worst stretch along the way lost {}% from a high point, and the longest run of losses was {} in a row. Just "
        "holding the market would have made {}%.",
        fixed_text(st.start_equity, 0), fixed_text(st.end_equity, 0), fixed_text(st.net_pct, 1, true),
        fixed_text(st.cagr_pct, 1, true), fixed_text(st.max_dd_pct, 1), st.max_losing_streak,
        fixed_text(result.buy_hold_pct, 1, true)));
    const auto& mc = rb.monte_carlo;
    if (st.trades >= 10) {
        out.push_back(fmt::format(
            "Luck matters: rebuilt {} times from blocks of its own consecutive trades (so losing streaks stay "
            "together), the trade history ended anywhere between {}% and {}% in 90% of cases, and {}% of those "
            "histories lost money. A bad run of {} losses in a row and a {}% drawdown are within normal "
            "expectations, so a live account needs the patience and the capital for that.",
            mc.runs, fixed_text(mc.net_p5_pct, 1, true), fixed_text(mc.net_p95_pct, 1, true),
            fixed_text(mc.loss_prob_pct, 0), rb.expect.losing_streak_bad, fixed_text(rb.expect.drawdown_bad_pct, 0)));
        if (!rb.windows.empty()) {
            const std::size_t n = rb.windows.size(), pos = rb.positive_windows;
            const char* shape =
                pos == n ? "That is what a real edge looks like: it works most of the time, not in one lucky stretch."
                : 2 * pos < n
                    ? "Most periods lost: the overall result comes from a few good stretches, which is the usual "
                      "shape of a fluke."
                    : "Uneven: fine in some stretches, not in others. Expect flat or losing months.";
            out.push_back(fmt::format(
                "Split into {} equal periods (the same rules throughout, nothing re-tuned) it made money in {}. {}", n,
                pos, shape));
        }
    }
    out.push_back(fmt::format("Confidence {}/100 ({}): an evidence score, not the chance of making money. {}",
                              rb.confidence, rb.grade, backtest_model::grade_sentence(rb.grade)));
    return out;
}

}  // namespace

backtest_model::Significance trade_significance(std::span<const double> r) {
    backtest_model::Significance s{0, 50};
    const std::size_t n = r.size();
    if (n <= 1) return s;
    double sum = 0;
    for (double x : r) sum += x;
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (double x : r) ss += (x - mean) * (x - mean);
    const double v = ss / static_cast<double>(n - 1);
    if (v == 0) {
        if (mean > 0) s = {10, 0};
        return s;
    }
    const double t = mean / (std::sqrt(v) / std::sqrt(static_cast<double>(n)));
    s.t_stat = rd(t, 2);
    const double k = 1.0 / (1.0 + 0.2316419 * std::fabs(t));
    const double phi = std::exp(-t * t / 2) / 2.5066282746310002;
    double tail =
        phi * k * (0.31938153 + k * (-0.356563782 + k * (1.781477937 + k * (-1.821255978 + k * 1.330274429))));
    tail = std::clamp(tail, 0.0, 1.0);
    const double p = t >= 0 ? tail : 1 - tail;
    s.luck_pct = std::round(p * 1000) / 10;
    return s;
}

Bootstrap block_bootstrap(std::span<const double> r, double risk_pct) {
    Bootstrap out;
    const std::size_t n = r.size();
    if (n >= 2) {
        std::vector<double> sorted(r.begin(), r.end());
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (std::size_t k : {1u, 3u, 5u}) {
            if (k >= n) continue;
            double sum = 0;
            for (std::size_t i = k; i < n; ++i) sum += sorted[i];
            out.monte_carlo.without_best.emplace_back(static_cast<std::uint32_t>(k),
                                                      rd(sum / static_cast<double>(n - k), 2));
        }
    }
    if (n == 0) return out;

    const double f = std::clamp(risk_pct, 0.01, 100.0) / 100.0;
    const std::size_t block =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::round(std::sqrt(static_cast<double>(n)))), 1, n);
    const std::uint64_t starts = n - block + 1;
    std::uint64_t s = static_cast<std::uint64_t>(n) ^ 0x9E3779B97F4A7C15ULL;
    auto next = [&s] {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    };

    std::vector<double> returns, drawdowns;
    std::vector<std::uint32_t> streaks;
    returns.reserve(kRuns);
    drawdowns.reserve(kRuns);
    streaks.reserve(kRuns);
    std::uint32_t losses_hit = 0, loss_runs = 0;
    for (std::uint32_t run = 0; run < kRuns; ++run) {
        double eq = 1, peak = 1, dd = 0;
        std::uint32_t current = 0, longest = 0;
        std::size_t p = 0;
        while (p < n) {
            const std::size_t start = static_cast<std::size_t>(next() % starts);
            const std::size_t take = std::min(block, n - p);
            for (std::size_t j = 0; j < take; ++j) {
                const double x = r[start + j];
                eq *= std::max(f * x + 1, 0.0);
                peak = std::max(peak, eq);
                if (peak > 0) dd = std::max(dd, (peak - eq) / peak);
                if (x > 0) {
                    current = 0;
                } else {
                    ++current;
                    longest = std::max(longest, current);
                }
            }
            p += take;
        }
        const double ret = (eq - 1) * 100;
        returns.push_back(ret);
        drawdowns.push_back(dd * 100);
        streaks.push_back(longest);
        if (ret <= 0) ++loss_runs;
        if (dd * 100 >= 10) ++losses_hit;
    }
    std::sort(returns.begin(), returns.end());
    std::sort(drawdowns.begin(), drawdowns.end());
    std::sort(streaks.begin(), streaks.end());

    auto& mc = out.monte_carlo;
    mc.runs = kRuns;
    out.net_p5 = percentile(returns, 0.05);
    out.net_p50 = percentile(returns, 0.5);
    out.net_p95 = percentile(returns, 0.95);
    mc.net_p5_pct = rd(out.net_p5, 2);
    mc.net_p50_pct = rd(out.net_p50, 2);
    mc.net_p95_pct = rd(out.net_p95, 2);
    mc.loss_prob_pct = rd(100.0 * loss_runs / kRuns, 2);
    mc.dd_p50_pct = rd(percentile(drawdowns, 0.5), 2);
    mc.dd_p95_pct = rd(percentile(drawdowns, 0.95), 2);
    mc.streak_p95 = percentile(streaks, 0.95);
    mc.max_loss_hit_pct = rd(100.0 * losses_hit / kRuns, 2);
    out.streak_median = percentile(streaks, 0.5);
    return out;
}

std::vector<Window> equal_periods(std::span<const backtest_model::Trade> trades, std::string_view first,
                                  std::string_view last) {
    const std::int64_t start = seconds_of(first);
    const std::int64_t end = market::parse_mt_time(last).value_or(start);
    std::vector<Window> out;
    if (end <= start) return out;
    const double width = static_cast<double>(end - start) / 5.0;
    std::array<std::int64_t, 6> bounds{};
    for (int k = 0; k <= 5; ++k) bounds[k] = start + static_cast<std::int64_t>(width * k);
    bounds[5] = end + 1;
    std::array<double, 5> sum{};
    std::array<std::uint32_t, 5> count{};
    for (const auto& t : trades) {
        const std::int64_t at = seconds_of(t.entry_time);
        for (int k = 0; k < 5; ++k) {
            if (at >= bounds[k] && at < bounds[k + 1]) {
                sum[k] += t.r;
                ++count[k];
                break;
            }
        }
    }
    for (int k = 0; k < 5; ++k) {
        Window w;
        w.from = market::format_mt_time(bounds[k]);
        w.to = market::format_mt_time(std::min(end, bounds[k + 1]));
        w.trades = count[k];
        w.expectancy_r = count[k] ? rd(sum[k] / count[k], 3) : 0.0;
        w.net_r = rd(sum[k], 2);
        out.push_back(std::move(w));
    }
    return out;
}

RerunOutcome rerun_expectancy(const BacktestData& data, const CompiledSignals& compiled, const StrategyConfig& config) {
    const auto directions = combined_directions(compiled, config);
    return rerun_with(data, compiled, config, directions);
}

RerunFindings robustness_reruns(const BacktestResult& result, const BacktestData& data,
                                const CompiledSignals& compiled) {
    RerunFindings out;
    const StrategyConfig& base = result.config;
    const auto directions = combined_directions(compiled, base);
    const bool base_positive = result.stats.expectancy_r > 0;

    // Exits change nothing in the directions; the threshold does.
    auto nudge = [&](const char* what, auto set, bool recombine) {
        Sensitivity s;
        s.what = what;
        s.robust = base_positive;
        for (double factor : kFactors) {
            StrategyConfig c = base;
            set(c, factor);
            const RerunOutcome o =
                recombine ? rerun_expectancy(data, compiled, c) : rerun_with(data, compiled, c, directions);
            s.points.emplace_back(factor, o.expectancy_r, o.trades);
            if (!(o.expectancy_r > 0) || o.trades < 10) s.robust = false;
        }
        out.sensitivity.push_back(std::move(s));
    };
    if (base.exits.sl_points <= 0 && base.exits.sl_atr > 0)
        nudge("stop distance", [&](StrategyConfig& c, double f) { c.exits.sl_atr = base.exits.sl_atr * f; }, false);
    if (base.exits.tp_r > 0)
        nudge("target", [&](StrategyConfig& c, double f) { c.exits.tp_r = base.exits.tp_r * f; }, false);
    if (base.combine == "score" && base.threshold > 0)
        nudge("threshold", [&](StrategyConfig& c, double f) { c.threshold = std::min(base.threshold * f, 1.0); },
              true);

    StrategyConfig doubled = base;
    doubled.costs.spread_points = base.costs.spread_points * 2;
    out.double_cost_expectancy_r = rerun_with(data, compiled, doubled, directions).expectancy_r;
    return out;
}

Robustness robustness_from(const BacktestResult& result, const RerunFindings& reruns) {
    Robustness rb;
    const auto r = r_values(result);
    rb.significance = trade_significance(r);
    const Bootstrap boot = block_bootstrap(r, result.config.risk_pct);
    rb.monte_carlo = boot.monte_carlo;

    rb.windows = equal_periods(result.trades, result.first, result.last);
    for (const auto& w : rb.windows)
        if (w.net_r > 0 && w.trades > 0) ++rb.positive_windows;
    rb.windows_adequate = backtest_model::windows_adequate(rb.windows);

    rb.sensitivity = reruns.sensitivity;
    rb.double_cost_expectancy_r = rd(reruns.double_cost_expectancy_r, 2);
    if (result.out_of_sample.trades >= 10 && result.in_sample.expectancy_r > 0)
        rb.oos_efficiency_pct = rd(100.0 * result.out_of_sample.expectancy_r / result.in_sample.expectancy_r, 2);

    const Span span = tested_span(result);
    auto& ex = rb.expect;
    ex.trades_per_month = rd(
        result.stats.trades / std::max(static_cast<double>(span.end - span.start) / kMonthSeconds, 1.0 / 30.0), 2);
    ex.losing_streak_typical = boot.streak_median;
    ex.losing_streak_bad = rb.monte_carlo.streak_p95;
    ex.drawdown_typical_pct = rb.monte_carlo.dd_p50_pct;
    ex.drawdown_bad_pct = rb.monte_carlo.dd_p95_pct;
    if (result.stats.years >= 0.25) {
        ex.annualised = true;
        const double y = 1.0 / std::max(result.stats.years, 1.0 / 365.0);
        auto yearly = [y](double p) { return rd((std::pow(1 + p / 100, y) - 1) * 100, 2); };
        ex.yearly_p5_pct = yearly(boot.net_p5);
        ex.yearly_p50_pct = yearly(boot.net_p50);
        ex.yearly_p95_pct = yearly(boot.net_p95);
    } else {
        ex.annualised = false;
        ex.yearly_p5_pct = rb.monte_carlo.net_p5_pct;
        ex.yearly_p50_pct = rb.monte_carlo.net_p50_pct;
        ex.yearly_p95_pct = rb.monte_carlo.net_p95_pct;
    }

    rb.parts = confidence_parts(result, rb, reruns.double_cost_expectancy_r);
    rb.confidence = backtest_model::confidence_of(rb.parts);
    rb.grade = backtest_model::grade_for_confidence(rb.confidence);
    rb.narrative = narrative_of(result, rb);
    return rb;
}

Robustness backtest_robustness_report(const BacktestResult& result, const BacktestData& data,
                                      const CompiledSignals& compiled) {
    return robustness_from(result, robustness_reruns(result, data, compiled));
}

}  // namespace corvane::backtest
