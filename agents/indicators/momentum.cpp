// Momentum group: the zone oscillators (RSI, stochastics, Williams %R, CCI, CMO, Ultimate, Connors
// RSI) and the change and signal-line indicators (ROC, momentum, TSI, RVI, Fisher).
#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"
#include "agents/indicators/lanes.hpp"

namespace corvane::indicators {
namespace {

std::pair<Series, Series> stochastic_lines(const Series& c, const Series& h, const Series& l, std::size_t n,
                                           std::size_t k, std::size_t d) {
    const Series hh = rolling_max(h, n), ll = rolling_min(l, n);
    Series raw = nan_series(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double range = hh[i] - ll[i];
        if (std::isnan(range) || std::isnan(c[i])) continue;
        raw[i] = range == 0 ? 50.0 : (c[i] - ll[i]) * 100 / range;
    }
    Series kk = sma(raw, k);
    Series dd = sma(kk, d);
    return {std::move(kk), std::move(dd)};
}

Series stochastic_vote(const Series& k, const Series& d) {
    Series out = nan_series(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (std::isnan(k[i]) || std::isnan(d[i])) continue;
        if (k[i] <= 20) out[i] = k[i] > d[i] ? 1.0 : 0.5;
        else if (k[i] >= 80) out[i] = k[i] < d[i] ? -1.0 : -0.5;
        else out[i] = 0;
    }
    return out;
}

IndicatorOutput one_line(Series line, Series vote) {
    IndicatorOutput out;
    out.vote = std::move(vote);
    out.lines.push_back(std::move(line));
    return out;
}

IndicatorOutput two_lines(Series a, Series b, Series vote) {
    IndicatorOutput out;
    out.vote = std::move(vote);
    out.lines = {std::move(a), std::move(b)};
    return out;
}

Series pressure_average(const Series& p, const Series& r, std::size_t n) {
    const Series sp = rolling_sum(p, n), sr = rolling_sum(r, n);
    Series out = nan_series(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (std::isnan(sp[i]) || std::isnan(sr[i])) continue;
        if (sr[i] > 0) out[i] = sp[i] / sr[i];
        else if (sr[i] == 0) out[i] = 0.5;
    }
    return out;
}

Series zero_line_vote(const Series& x) { return signal_vote(x, Series(x.size(), 0.0)); }

Series signal_zero_vote(const Series& line, const Series& sig) {
    Series out = nan_series(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (std::isnan(line[i]) || std::isnan(sig[i])) continue;
        if (line[i] > sig[i]) out[i] = line[i] > 0 ? 1.0 : 0.5;
        else if (line[i] < sig[i]) out[i] = line[i] < 0 ? -1.0 : -0.5;
        else out[i] = 0;
    }
    return out;
}

}  // namespace

IndicatorOutput ind_rsi(const IndicatorInput& in) {
    Series r = rsi_series(in.close, param_len(in, "period"));
    Series v = zone_vote(r, param_value(in, "oversold"), param_value(in, "overbought"));
    return one_line(std::move(r), std::move(v));
}

IndicatorOutput ind_stoch(const IndicatorInput& in) {
    auto [k, d] = stochastic_lines(in.close, in.high, in.low, param_len(in, "period"), param_len(in, "k"),
                                   param_len(in, "d"));
    Series v = stochastic_vote(k, d);
    return two_lines(std::move(k), std::move(d), std::move(v));
}

IndicatorOutput ind_stochrsi(const IndicatorInput& in) {
    const Series r = rsi_series(in.close, param_len(in, "rsi"));
    auto [k, d] = stochastic_lines(r, r, r, param_len(in, "period"), param_len(in, "k"), param_len(in, "d"));
    Series v = stochastic_vote(k, d);
    return two_lines(std::move(k), std::move(d), std::move(v));
}

IndicatorOutput ind_willr(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period");
    const Series hh = rolling_max(in.high, n), ll = rolling_min(in.low, n);
    Series r = nan_series(in.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double range = hh[i] - ll[i];
        if (std::isnan(range)) continue;
        r[i] = range == 0 ? -50.0 : (hh[i] - in.close[i]) * -100 / range;
    }
    Series v = zone_vote(r, -80, -20);
    return one_line(std::move(r), std::move(v));
}

IndicatorOutput ind_cci(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period");
    const Series tp = typical_price(in), avg = sma(tp, n);
    Series c = nan_series(in.size());
    const double nd = static_cast<double>(n);
    auto finish = [&](std::size_t i, double dev, bool flat) {
        // A window of equal prices has no deviation, whatever the rounding of its mean.
        dev = flat ? 0.0 : dev / nd;
        if (dev > 0) c[i] = (tp[i] - avg[i]) / (0.015 * dev);
        else if (dev == 0) c[i] = 0;
    };
    if (n <= tp.size()) {
        const std::vector<unsigned char> ok = lanes::full_windows(tp, n);
        for (std::size_t i = n - 1; i < tp.size();) {
            if (lanes::four_full(ok, i)) {
                // Windows ending at i .. i + 3 side by side, each summed in its own order.
                using lanes::D2;
                using lanes::load2;
                const double* base = &tp[i + 1 - n];
                D2 s0 = {}, s1 = {};
                for (std::size_t k = 0; k < n; ++k) s0 += load2(base + k), s1 += load2(base + k + 2);
                const D2 m0 = s0 / nd, m1 = s1 / nd, last0 = load2(&tp[i]), last1 = load2(&tp[i + 2]);
                D2 d0 = {}, d1 = {};
                lanes::I2 eq0 = {-1, -1}, eq1 = {-1, -1};
                for (std::size_t k = 0; k < n; ++k) {
                    const D2 v0 = load2(base + k), v1 = load2(base + k + 2);
                    d0 += lanes::abs2(v0 - m0), d1 += lanes::abs2(v1 - m1);
                    eq0 &= v0 == last0, eq1 &= v1 == last1;
                }
                finish(i, d0[0], eq0[0]);
                finish(i + 1, d0[1], eq0[1]);
                finish(i + 2, d1[0], eq1[0]);
                finish(i + 3, d1[1], eq1[1]);
                i += 4;
                continue;
            }
            if (ok[i]) {
                double sum = 0;
                for (std::size_t j = i + 1 - n; j <= i; ++j) sum += tp[j];
                const double m = sum / nd;
                bool flat = true;
                double dev = 0;
                for (std::size_t j = i + 1 - n; j <= i; ++j) {
                    dev += std::fabs(tp[j] - m);
                    flat = flat && tp[j] == tp[i];
                }
                finish(i, dev, flat);
            }
            ++i;
        }
    }
    Series v = zone_vote(c, -100, 100);
    return one_line(std::move(c), std::move(v));
}

IndicatorOutput ind_cmo(const IndicatorInput& in) {
    Series c = cmo_series(in.close, param_len(in, "period"));
    Series v = zone_vote(c, -50, 50);
    return one_line(std::move(c), std::move(v));
}

IndicatorOutput ind_ultimate(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series p = nan_series(len), r = nan_series(len);
    for (std::size_t i = 1; i < len; ++i) {
        const double pc = in.close[i - 1];
        const double lo = min_nan(in.low[i], pc), hi = max_nan(in.high[i], pc);
        p[i] = in.close[i] - lo;
        r[i] = hi - lo;
    }
    const Series as = pressure_average(p, r, param_len(in, "short")), am = pressure_average(p, r, param_len(in, "mid")),
                 al = pressure_average(p, r, param_len(in, "long"));
    Series uo(len);
    for (std::size_t i = 0; i < len; ++i) uo[i] = 100 * (4 * as[i] + 2 * am[i] + al[i]) / 7;
    Series v = zone_vote(uo, 30, 70);
    return one_line(std::move(uo), std::move(v));
}

IndicatorOutput ind_connors_rsi(const IndicatorInput& in) {
    const std::size_t len = in.size(), k = param_len(in, "rank");
    const Series price_rsi = rsi_series(in.close, param_len(in, "rsi"));
    Series streak(len, 0.0);
    for (std::size_t i = 1; i < len; ++i) {
        const double s = streak[i - 1];
        if (in.close[i] > in.close[i - 1]) streak[i] = s > 0 ? s + 1 : 1;
        else if (in.close[i] < in.close[i - 1]) streak[i] = s < 0 ? s - 1 : -1;
        else streak[i] = 0;
    }
    const Series streak_rsi = rsi_series(streak, param_len(in, "streak"));
    const Series change = pct_change(in.close, 1);
    Series rank = nan_series(len);
    if (k < len) {
        // Missing changes in the k + 1 values ending at i, kept as a running count.
        std::size_t missing = 0;
        for (std::size_t j = 0; j < k; ++j) missing += std::isnan(change[j]);
        for (std::size_t i = k; i < len; ++i) {
            missing += std::isnan(change[i]);
            if (i > k) missing -= std::isnan(change[i - k - 1]);
            if (missing) continue;
            // Two comparisons per instruction; each lane adds -1 where the earlier change is below.
            const double ci = change[i];
            const double* p = &change[i - k];
            lanes::I2 acc = {0, 0};
            std::size_t j = 0;
            for (; j + 2 <= k; j += 2) acc += lanes::load2(p + j) < ci;
            std::size_t below = static_cast<std::size_t>(-(acc[0] + acc[1]));
            for (; j < k; ++j) below += p[j] < ci;
            rank[i] = static_cast<double>(below) / static_cast<double>(k) * 100;
        }
    }
    Series crsi(len);
    for (std::size_t i = 0; i < len; ++i) crsi[i] = (price_rsi[i] + streak_rsi[i] + rank[i]) / 3;
    Series v = zone_vote(crsi, 10, 90);
    return one_line(std::move(crsi), std::move(v));
}

IndicatorOutput ind_roc(const IndicatorInput& in) {
    Series r = pct_change(in.close, param_len(in, "period"));
    Series v = zero_line_vote(r);
    return one_line(std::move(r), std::move(v));
}

IndicatorOutput ind_momentum(const IndicatorInput& in) {
    Series r = change_over(in.close, param_len(in, "period"));
    Series v = zero_line_vote(r);
    return one_line(std::move(r), std::move(v));
}

IndicatorOutput ind_tsi(const IndicatorInput& in) {
    const std::size_t l = param_len(in, "long"), s = param_len(in, "short"), len = in.size();
    // One walk: the double smoothing of the change and of its size, and the signal average.
    Smoother m1 = Smoother::ema(l), m2 = Smoother::ema(s), a1 = Smoother::ema(l), a2 = Smoother::ema(s);
    Smoother signal = Smoother::ema(param_len(in, "signal"));
    Series t = nan_series(len), sig(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double m = i ? in.close[i] - in.close[i - 1] : kNaN;
        const double dm = m2.step(m1.step(m)), da = a2.step(a1.step(std::fabs(m)));
        if (da > 0) t[i] = 100 * dm / da;
        else if (da == 0) t[i] = 0;
        sig[i] = signal.step(t[i]);
    }
    Series v = signal_zero_vote(t, sig);
    return two_lines(std::move(t), std::move(sig), std::move(v));
}

IndicatorOutput ind_rvi(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    Series num = nan_series(len), den = nan_series(len);
    auto co = [&](std::size_t i) { return in.close[i] - in.open[i]; };
    auto hl = [&](std::size_t i) { return in.high[i] - in.low[i]; };
    for (std::size_t i = 3; i < len; ++i) {
        num[i] = (co(i) + 2 * co(i - 1) + 2 * co(i - 2) + co(i - 3)) / 6;
        den[i] = (hl(i) + 2 * hl(i - 1) + 2 * hl(i - 2) + hl(i - 3)) / 6;
    }
    const Series an = sma(num, n), ad = sma(den, n);
    Series r = nan_series(len), sig = nan_series(len);
    // Bars whose high equals their low give a denominator of 0. The running sum of the average
    // does not return to exactly 0 after larger values left the window, so a window of such bars
    // would divide by rounding noise (or fall below 0): it is 0 by definition, and so is rvi.
    std::size_t zero_run = 0;
    for (std::size_t i = 0; i < len; ++i) {
        zero_run = den[i] == 0 ? zero_run + 1 : 0;
        if (std::isnan(ad[i]) || std::isnan(an[i])) continue;
        if (zero_run >= n || ad[i] == 0) r[i] = 0;
        else if (ad[i] > 0) r[i] = an[i] / ad[i];
    }
    for (std::size_t i = 3; i < len; ++i)
        if (!std::isnan(r[i - 3])) sig[i] = (r[i] + 2 * r[i - 1] + 2 * r[i - 2] + r[i - 3]) / 6;
    Series v = signal_zero_vote(r, sig);
    return two_lines(std::move(r), std::move(sig), std::move(v));
}

IndicatorOutput ind_fisher(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    Series mid(len);
    for (std::size_t i = 0; i < len; ++i) mid[i] = (in.high[i] + in.low[i]) * 0.5;
    const Series hi = rolling_max(mid, n), lo = rolling_min(mid, n);
    Series f = nan_series(len), trig = nan_series(len);
    double v = 0, prev = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(hi[i])) continue;
        const double range = hi[i] - lo[i];
        const double x = range > 0 ? ((mid[i] - lo[i]) / range - 0.5) * 0.66 : 0.0;
        v = std::clamp(0.67 * v + x, -0.999, 0.999);
        f[i] = 0.5 * std::log((1 + v) / (1 - v)) + 0.5 * prev;
        trig[i] = prev;
        prev = f[i];
    }
    const std::size_t blank = n > len ? len : std::min(len, n + 5);
    for (std::size_t i = 0; i < blank; ++i) f[i] = trig[i] = kNaN;
    Series vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(f[i])) continue;
        if (f[i] > trig[i]) vote[i] = f[i] < -1.5 ? 1.0 : 0.5;
        else if (f[i] < trig[i]) vote[i] = f[i] > 1.5 ? -1.0 : -0.5;
        else vote[i] = 0;
    }
    return two_lines(std::move(f), std::move(trig), std::move(vote));
}

}  // namespace corvane::indicators
