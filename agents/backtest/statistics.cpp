#include "agents/backtest/statistics.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::SideStats;
using backtest_model::Stats;
using backtest_model::Trade;

double rd(double x, int k) { return text::round_dp(x, k); }

struct Sums {
    std::uint32_t n = 0, wins = 0, losses = 0;
    double sum = 0, win_sum = 0, loss_sum = 0, gw = 0, gl = 0;
};

Sums sums_of(std::span<const Trade> trades) {
    Sums s;
    for (const auto& t : trades) {
        ++s.n;
        s.sum += t.r;
        if (t.r > 0) {
            ++s.wins;
            s.win_sum += t.r;
            s.gw += t.r;
        } else {
            ++s.losses;
            s.loss_sum += t.r;
            if (t.r < 0) s.gl -= t.r;
        }
    }
    return s;
}

double profit_factor(const Sums& s) {
    if (s.gl == 0) return s.gw > 0 ? 99.0 : 0.0;
    return rd(s.gw / s.gl, 2);
}

std::int64_t time_of(const std::string& text) { return market::parse_mt_time(text).value_or(0); }

}  // namespace

SideStats side_stats(std::span<const Trade> trades) {
    const Sums s = sums_of(trades);
    SideStats out;
    out.trades = s.n;
    if (s.n == 0) return out;
    out.win_rate = rd(100.0 * s.wins / s.n, 2);
    out.expectancy_r = rd(s.sum / s.n, 3);
    out.net_r = rd(s.sum, 2);
    out.profit_factor = profit_factor(s);
    return out;
}

Stats trade_stats(std::span<const Trade> trades) {
    const Sums s = sums_of(trades);
    Stats out;
    out.trades = s.n;
    out.wins = s.wins;
    out.losses = s.losses;
    out.profit_factor = profit_factor(s);
    if (s.n > 0) {
        out.win_rate = rd(100.0 * s.wins / s.n, 2);
        out.expectancy_r = rd(s.sum / s.n, 3);
        double bars = 0, best = 0, worst = 0;
        std::uint32_t streak = 0;
        for (const auto& t : trades) {
            bars += t.bars;
            best = std::max(best, t.r);
            worst = std::min(worst, t.r);
            streak = t.r <= 0 ? streak + 1 : 0;
            out.max_losing_streak = std::max(out.max_losing_streak, streak);
        }
        out.avg_bars = rd(bars / s.n, 2);
        out.best_r = rd(best, 2);
        out.worst_r = rd(worst, 2);
    }
    if (s.wins > 0) out.avg_win_r = rd(s.win_sum / s.wins, 2);
    if (s.losses > 0) out.avg_loss_r = rd(s.loss_sum / s.losses, 2);
    out.net_r = rd(s.sum, 2);
    return out;
}

std::vector<double> daily_returns(std::span<const EquityPoint> equity, double start_equity) {
    std::vector<double> out;
    double previous = start_equity;
    std::size_t i = 0;
    while (i < equity.size()) {
        const std::int64_t day = market::floor_div(equity[i].t, 86400);
        double close = equity[i].equity;
        while (i < equity.size() && market::floor_div(equity[i].t, 86400) == day) close = equity[i++].equity;
        out.push_back(previous > 0 ? close / previous - 1.0 : 0.0);
        previous = close;
    }
    return out;
}

backtest_model::DailyMoments daily_moments(std::span<const double> returns) {
    backtest_model::DailyMoments m;
    m.n = returns.size();
    if (returns.size() < 2) return m;
    const double n = static_cast<double>(returns.size());
    double sum = 0;
    for (double d : returns) sum += d;
    m.mean = sum / n;
    double m2 = 0, m3 = 0, m4 = 0;
    for (double d : returns) {
        const double x = d - m.mean;
        m2 += x * x;
        m3 += x * x * x;
        m4 += x * x * x * x;
    }
    m2 /= n;
    m3 /= n;
    m4 /= n;
    if (m2 == 0) {
        m.kurt = 3;
        return m;
    }
    m.sd = std::sqrt(m2);
    m.skew = m3 / (m.sd * m.sd * m.sd);
    m.kurt = m4 / (m2 * m2);
    return m;
}

backtest_model::BacktestResult build_backtest_result(const BacktestData& data,
                                                     const backtest_model::StrategyConfig& config,
                                                     SimulationRun run) {
    backtest_model::BacktestResult r;
    r.config = config;
    r.sim_version = backtest_model::kSimVersion;
    const auto& eq = run.equity;
    const double e0 = std::isnan(config.start_equity) ? 1.0 : std::max(config.start_equity, 1.0);
    const double e1 = eq.empty() ? e0 : eq.back().equity;
    const std::int64_t t0 = eq.empty() ? 0 : eq.front().t;
    const std::int64_t t1 = eq.empty() ? 0 : eq.back().t;
    const double years = eq.empty() ? 0.0 : std::max(static_cast<double>(t1 - t0) / 31557600.0, 0.0);
    const std::size_t n_bars = data.test.size();
    const std::uint64_t tested = run.first_bar < n_bars ? n_bars - run.first_bar : 0;

    Stats s = trade_stats(run.trades);
    s.net_pct = rd(100.0 * (e1 / e0 - 1.0), 2);
    s.cagr_pct = (e1 > 0 && years >= 0.25) ? rd(100.0 * (std::pow(e1 / e0, 1.0 / years) - 1.0), 2) : 0.0;
    // Drawdown, kept per point for the stored curve.
    std::vector<double> dd(eq.size(), 0.0);
    double peak = e0, max_dd = 0;
    for (std::size_t i = 0; i < eq.size(); ++i) {
        peak = std::max(peak, eq[i].equity);
        dd[i] = peak > 0 ? 100.0 * (peak - eq[i].equity) / peak : 0.0;
        max_dd = std::max(max_dd, dd[i]);
    }
    s.max_dd_pct = rd(max_dd, 2);
    const auto returns = daily_returns(eq, e0);
    r.daily = daily_moments(returns);
    if (returns.size() >= 10) {
        const double n = static_cast<double>(returns.size());
        if (r.daily.sd > 0) s.sharpe = rd(r.daily.mean / r.daily.sd * std::sqrt(252.0), 2);
        double down = 0;
        for (double d : returns) down += std::min(d, 0.0) * std::min(d, 0.0);
        const double dd_dev = std::sqrt(down / n);
        if (dd_dev > 0) s.sortino = rd(r.daily.mean / dd_dev * std::sqrt(252.0), 2);
    }
    s.exposure_pct = tested > 0 ? rd(100.0 * static_cast<double>(run.bars_in_market) / static_cast<double>(tested), 2)
                                : 0.0;
    s.start_equity = rd(e0, 2);
    s.end_equity = rd(e1, 2);
    s.years = rd(years, 2);
    r.stats = s;

    // Subsets and the split.
    std::vector<Trade> longs, shorts, in_sample, out_of_sample;
    const double p = std::isnan(config.oos_pct) ? 0.0 : std::clamp(config.oos_pct, 0.0, 90.0);
    const std::int64_t split = t0 + static_cast<std::int64_t>(std::trunc((1.0 - p / 100.0) *
                                                                         static_cast<double>(t1 - t0)));
    for (const auto& t : run.trades) {
        if (t.side == "long") longs.push_back(t);
        if (t.side == "short") shorts.push_back(t);
        const std::int64_t entry = time_of(t.entry_time), exit = time_of(t.exit_time);
        if (entry < split && exit < split) in_sample.push_back(t);
        if (entry >= split) out_of_sample.push_back(t);
        if (entry < split && split <= exit) ++r.straddle_trades;
    }
    r.longs = side_stats(longs);
    r.shorts = side_stats(shorts);
    r.in_sample = side_stats(in_sample);
    r.out_of_sample = side_stats(out_of_sample);
    r.split_time = market::format_mt_time(split);
    r.bars_tested = tested;
    if (run.first_bar < n_bars && data.test.bars[run.first_bar].close > 0)
        r.buy_hold_pct = rd(100.0 * (data.test.bars.back().close / data.test.bars[run.first_bar].close - 1.0), 2);
    r.monthly = backtest_model::monthly_returns(run.trades);

    // The stored curve: every step-th point, the first and the last.
    const std::size_t step = std::max<std::size_t>(eq.size() / 800, 1);
    for (std::size_t i = 0; i < eq.size(); ++i) {
        if (!(i % step == 0 || i + 1 == eq.size())) continue;
        std::string label = market::format_mt_time(eq[i].t);
        if (label.empty()) break;
        r.equity.emplace_back(std::move(label), rd(eq[i].equity, 2), rd(-dd[i], 2));
    }
    if (tested > 0) {
        r.first = data.test.bars[run.first_bar].time;
        r.last = data.test.bars.back().time;
    }
    r.trades = std::move(run.trades);
    return r;
}

}  // namespace corvane::backtest
