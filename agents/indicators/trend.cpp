// Trend group: moving averages, EWMAC and the 12-month sign, MACD, directional movement, Aroon,
// Vortex, and the walking indicators (Parabolic SAR, Ichimoku, SuperTrend, Zig Zag).
#include <fmt/format.h>

#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"
#include "agents/indicators/reading.hpp"
#include "agents/trend/measures.hpp"

namespace corvane::indicators {
namespace {

struct Directional {
    Series plus_di, minus_di, adx;
};

Directional directional_movement(const IndicatorInput& in, std::size_t n) {
    // One walk: the three averages and the ADX each smooth their own series bar by bar.
    const std::size_t len = in.size();
    Directional d{nan_series(len), nan_series(len), nan_series(len)};
    Smoother atr_s = Smoother::wilder(n), ap_s = Smoother::wilder(n), am_s = Smoother::wilder(n);
    Smoother adx_s = Smoother::wilder(n);
    for (std::size_t i = 0; i < len; ++i) {
        double pdm = kNaN, mdm = kNaN, tr = kNaN;
        if (i > 0) {
            const double up = in.high[i] - in.high[i - 1], down = in.low[i - 1] - in.low[i];
            pdm = (up > down && up > 0) ? up : 0.0;
            mdm = (down > up && down > 0) ? down : 0.0;
            tr = max_nan(max_nan(in.high[i] - in.low[i], std::fabs(in.high[i] - in.close[i - 1])),
                         std::fabs(in.low[i] - in.close[i - 1]));
        }
        const double atr = atr_s.step(tr), ap = ap_s.step(pdm), am = am_s.step(mdm);
        if (atr > 0) {
            d.plus_di[i] = 100 * ap / atr;
            d.minus_di[i] = 100 * am / atr;
        }
        const double sum = d.plus_di[i] + d.minus_di[i];
        const double dx = std::isnan(sum) ? kNaN : sum > 0 ? 100 * std::fabs(d.plus_di[i] - d.minus_di[i]) / sum : 0.0;
        d.adx[i] = adx_s.step(dx);
    }
    return d;
}

std::pair<Series, Series> aroon_lines(const IndicatorInput& in, std::size_t n) {
    Series bu = bars_since_extreme(in.high, n, true), bd = bars_since_extreme(in.low, n, false);
    const double nd = static_cast<double>(n);
    for (double& v : bu) v = (nd - v) * 100 / nd;
    for (double& v : bd) v = (nd - v) * 100 / nd;
    return {bu, bd};
}

Series range_midpoint(const IndicatorInput& in, std::size_t n) {
    const Series hh = rolling_max(in.high, n), ll = rolling_min(in.low, n);
    Series out(in.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (hh[i] + ll[i]) / 2;
    return out;
}

}  // namespace

IndicatorOutput ind_ewmac(const IndicatorInput& in) {
    IndicatorOutput out;
    Series f = trend::ewmac_forecast(in.close, param_len(in, "fast"), param_len(in, "slow"), param_len(in, "vol"));
    out.vote = nan_series(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) out.vote[i] = clamp_unit(f[i] / 10);
    out.lines.push_back(std::move(f));
    return out;
}

IndicatorOutput ind_mom12(const IndicatorInput& in) {
    IndicatorOutput out;
    Series s = trend::twelve_month_sign(in.close, param_len(in, "lookback"));
    out.vote = nan_series(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out.vote[i] = clamp_unit(s[i] / 10);
    out.lines.push_back(std::move(s));
    return out;
}

IndicatorOutput ind_sma(const IndicatorInput& in) { return ma_output(in.close, sma(in.close, param_len(in, "period"))); }
IndicatorOutput ind_ema(const IndicatorInput& in) { return ma_output(in.close, ema(in.close, param_len(in, "period"))); }
IndicatorOutput ind_wma(const IndicatorInput& in) { return ma_output(in.close, wma(in.close, param_len(in, "period"))); }

IndicatorOutput ind_hma(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period");
    const std::size_t h = n > 3 ? n / 2 : 1;
    const Series a = wma(in.close, h), b = wma(in.close, n);
    Series raw(in.size());
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = 2 * a[i] - b[i];
    return ma_output(in.close, wma(raw, to_count(std::sqrt(static_cast<double>(n)))));
}

IndicatorOutput ind_kama(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const double fast = 2 / (param_value(in, "fast") + 1), slow = 2 / (param_value(in, "slow") + 1);
    Series line = nan_series(len);
    if (n < len) {
        for (std::size_t i = n; i < len; ++i) {
            const double change = std::fabs(in.close[i] - in.close[i - n]);
            double vol = 0;
            for (std::size_t k = i - n + 1; k <= i; ++k) vol += std::fabs(in.close[k] - in.close[k - 1]);
            const double eff = vol > 0 ? change / vol : 0.0;
            const double sc = std::pow(slow + eff * (fast - slow), 2);
            const double prev = line[i - 1];
            line[i] = std::isnan(prev) ? in.close[i] : prev + (in.close[i] - prev) * sc;
        }
    }
    return ma_output(in.close, std::move(line));
}

IndicatorOutput ind_vma(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), c = param_len(in, "cmo"), len = in.size();
    const Series mom = cmo_series(in.close, c);
    const double a = 2 / (static_cast<double>(n) + 1);
    Series line = nan_series(len);
    bool started = false;
    double v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(mom[i])) continue;
        if (!started) {
            v = in.close[i];
            started = true;
        } else {
            const double k = a * std::fabs(mom[i]) / 100;
            v = v * (1 - k) + k * in.close[i];
        }
        line[i] = v;
    }
    const std::size_t blank = std::min(len, c > len || n > len ? len : c + n);
    for (std::size_t i = 0; i < blank; ++i) line[i] = kNaN;
    return ma_output(in.close, std::move(line));
}

IndicatorOutput ind_macd(const IndicatorInput& in) {
    // One walk: both averages of the close and the signal average step bar by bar.
    Smoother fast = Smoother::ema(param_len(in, "fast")), slow = Smoother::ema(param_len(in, "slow"));
    Smoother signal = Smoother::ema(param_len(in, "signal"));
    const std::size_t len = in.size();
    Series macd(len), sig(len), hist(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        macd[i] = fast.step(in.close[i]) - slow.step(in.close[i]);
        sig[i] = signal.step(macd[i]);
        hist[i] = macd[i] - sig[i];
        if (std::isnan(hist[i])) continue;
        if (macd[i] > 0) out.vote[i] = hist[i] > 0 ? 1.0 : 0.5;
        else if (macd[i] < 0) out.vote[i] = hist[i] < 0 ? -1.0 : -0.5;
        else out.vote[i] = 0;
    }
    out.lines = {std::move(macd), std::move(sig), std::move(hist)};
    return out;
}

IndicatorOutput ind_adx(const IndicatorInput& in) {
    Directional d = directional_movement(in, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = context_vote(d.adx);
    out.lines = {std::move(d.adx), std::move(d.plus_di), std::move(d.minus_di)};
    return out;
}

IndicatorOutput ind_dmi(const IndicatorInput& in) {
    Directional d = directional_movement(in, param_len(in, "period"));
    const double m = param_value(in, "min_adx");
    IndicatorOutput out;
    out.vote = nan_series(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double diff = d.plus_di[i] - d.minus_di[i];
        if (std::isnan(d.adx[i]) || std::isnan(diff)) continue;
        const double w = d.adx[i] >= m ? 1.0 : 0.5;
        out.vote[i] = diff > 0 ? w : diff < 0 ? -w : 0.0;
    }
    out.lines = {std::move(d.plus_di), std::move(d.minus_di), std::move(d.adx)};
    return out;
}

IndicatorOutput ind_aroon(const IndicatorInput& in) {
    auto [up, down] = aroon_lines(in, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = nan_series(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::isnan(up[i]) || std::isnan(down[i])) continue;
        if (up[i] >= 70 && down[i] <= 30) out.vote[i] = 1;
        else if (up[i] <= 30 && down[i] >= 70) out.vote[i] = -1;
        else if (up[i] - down[i] >= 40) out.vote[i] = 0.5;
        else if (down[i] - up[i] >= 40) out.vote[i] = -0.5;
        else out.vote[i] = 0;
    }
    out.lines = {std::move(up), std::move(down)};
    return out;
}

IndicatorOutput ind_aroon_osc(const IndicatorInput& in) {
    auto [up, down] = aroon_lines(in, param_len(in, "period"));
    IndicatorOutput out;
    Series osc(in.size());
    out.vote = nan_series(in.size());
    for (std::size_t i = 0; i < osc.size(); ++i) {
        osc[i] = up[i] - down[i];
        out.vote[i] = clamp_unit(osc[i] / 100);
    }
    out.lines.push_back(std::move(osc));
    return out;
}

IndicatorOutput ind_vortex(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    Series vp = nan_series(len), vm = nan_series(len);
    for (std::size_t i = 1; i < len; ++i) {
        vp[i] = std::fabs(in.high[i] - in.low[i - 1]);
        vm[i] = std::fabs(in.low[i] - in.high[i - 1]);
    }
    Series tr = true_range(in.high, in.low, in.close);
    if (len) tr[0] = kNaN;
    const Series sp = rolling_sum(vp, n), sm = rolling_sum(vm, n), st = rolling_sum(tr, n);
    IndicatorOutput out;
    Series a = nan_series(len), b = nan_series(len);
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (!(st[i] > 0)) continue;
        a[i] = sp[i] / st[i];
        b[i] = sm[i] / st[i];
        const double d = a[i] - b[i];
        if (std::isnan(d)) continue;
        if (std::fabs(d) >= 0.1) out.vote[i] = d > 0 ? 1.0 : -1.0;
        else out.vote[i] = d > 0 ? 0.5 : d < 0 ? -0.5 : 0.0;
    }
    out.lines = {std::move(a), std::move(b)};
    return out;
}

IndicatorOutput ind_psar(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const double step = param_value(in, "step"), cap = param_value(in, "max");
    IndicatorOutput out;
    Series sar_line = nan_series(len);
    out.vote = nan_series(len);
    if (len >= 3) {
        bool up = !(in.close[1] < in.close[0]);
        double sar = up ? min_nan(in.low[0], in.low[1]) : max_nan(in.high[0], in.high[1]);
        double ep = up ? max_nan(in.high[0], in.high[1]) : min_nan(in.low[0], in.low[1]);
        double af = step;
        for (std::size_t i = 2; i < len; ++i) {
            sar = sar + af * (ep - sar);
            if (up) {
                sar = min_nan(sar, min_nan(in.low[i - 1], in.low[i - 2]));
                if (in.low[i] < sar) {
                    out.notes.push_back({i, "SAR flipped bearish"});
                    sar = ep;
                    up = false;
                    ep = in.low[i];
                    af = step;
                } else if (in.high[i] > ep) {
                    ep = in.high[i];
                    af = std::min(af + step, cap);
                }
            } else {
                sar = max_nan(sar, max_nan(in.high[i - 1], in.high[i - 2]));
                if (in.high[i] > sar) {
                    out.notes.push_back({i, "SAR flipped bullish"});
                    sar = ep;
                    up = true;
                    ep = in.high[i];
                    af = step;
                } else if (in.low[i] < ep) {
                    ep = in.low[i];
                    af = std::min(af + step, cap);
                }
            }
            sar_line[i] = sar;
            out.vote[i] = up ? 1.0 : -1.0;
        }
    }
    out.lines.push_back(std::move(sar_line));
    return out;
}

IndicatorOutput ind_ichimoku(const IndicatorInput& in) {
    const std::size_t k = param_len(in, "kijun"), len = in.size();
    Series tenkan = range_midpoint(in, param_len(in, "tenkan")), kijun = range_midpoint(in, k);
    const Series spanb = range_midpoint(in, param_len(in, "senkou"));
    Series top = nan_series(len), bottom = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        // Both spans displaced forward by the Kijun period: the values of bar i - k.
        if (i >= k) {
            const double a = (tenkan[i - k] + kijun[i - k]) * 0.5, b = spanb[i - k];
            if (!std::isnan(a) && !std::isnan(b)) {
                top[i] = std::max(a, b);
                bottom[i] = std::min(a, b);
            }
        }
        if (std::isnan(top[i]) || std::isnan(tenkan[i]) || std::isnan(kijun[i])) continue;
        const double c = in.close[i];
        if (c > top[i]) out.vote[i] = tenkan[i] > kijun[i] ? 1.0 : 0.5;
        else if (c < bottom[i]) out.vote[i] = tenkan[i] < kijun[i] ? -1.0 : -0.5;
        else out.vote[i] = 0;
    }
    out.lines = {std::move(tenkan), std::move(kijun), std::move(top), std::move(bottom)};
    return out;
}

IndicatorOutput ind_supertrend(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const double m = param_value(in, "mult");
    const Series atr = wilder(true_range(in.high, in.low, in.close), param_len(in, "period"));
    Series stop = nan_series(len), dir_line = nan_series(len);
    IndicatorOutput out;
    double upper = kNaN, lower = kNaN, dir = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(atr[i])) continue;
        const double mid = (in.high[i] + in.low[i]) * 0.5;
        const double bu = mid + m * atr[i], bl = mid - m * atr[i];
        const double pc = i > 0 ? in.close[i - 1] : in.close[0];
        const bool first = std::isnan(upper);
        if (first || pc > upper || bu < upper) upper = bu;
        if (std::isnan(lower) || pc < lower || bl > lower) lower = bl;
        if (first) {
            dir = in.close[i] < mid ? -1 : 1;
        } else if (dir == -1 && in.close[i] > upper) {
            dir = 1;
            out.notes.push_back({i, "flipped bullish"});
        } else if (dir == 1 && in.close[i] < lower) {
            dir = -1;
            out.notes.push_back({i, "flipped bearish"});
        }
        stop[i] = dir == 1 ? lower : upper;
        dir_line[i] = dir;
    }
    out.vote = dir_line;
    out.lines = {std::move(stop), std::move(dir_line)};
    return out;
}

IndicatorOutput ind_zigzag(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const double d = param_value(in, "deviation");
    const double up = 1 + d / 100, down = 1 - d / 100;
    Series pivot_line = nan_series(len), leg = nan_series(len);
    IndicatorOutput out;
    if (len > 0) {
        int dir = 0;
        double hh = in.high[0], ll = in.low[0], pivot = kNaN, extreme = kNaN;
        for (std::size_t i = 1; i < len; ++i) {
            if (dir == 0) {
                hh = max_nan(hh, in.high[i]);
                ll = min_nan(ll, in.low[i]);
                if (in.close[i] >= up * ll) {
                    dir = 1;
                    pivot = ll;
                    extreme = in.high[i];
                } else if (in.close[i] <= down * hh) {
                    dir = -1;
                    pivot = hh;
                    extreme = in.low[i];
                }
            } else if (dir == -1) {
                extreme = min_nan(extreme, in.low[i]);
                if (in.high[i] >= up * extreme) {
                    out.notes.push_back({i, number_text("swing low ", extreme, " confirmed")});
                    dir = 1;
                    pivot = extreme;
                    extreme = in.high[i];
                }
            } else {
                extreme = max_nan(extreme, in.high[i]);
                if (in.low[i] <= down * extreme) {
                    out.notes.push_back({i, number_text("swing high ", extreme, " confirmed")});
                    dir = -1;
                    pivot = extreme;
                    extreme = in.low[i];
                }
            }
            if (dir != 0) {
                leg[i] = dir;
                pivot_line[i] = pivot;
            }
        }
    }
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) out.vote[i] = 0.5 * leg[i];
    out.lines = {std::move(pivot_line), std::move(leg)};
    return out;
}

}  // namespace corvane::indicators
