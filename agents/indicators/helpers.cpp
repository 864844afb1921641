#include "agents/indicators/helpers.hpp"

#include <algorithm>
#include <utility>

#include "agents/indicators/lanes.hpp"

namespace corvane::indicators {

double param_value(const IndicatorInput& in, std::string_view key) {
    if (auto it = in.overrides.find(key); it != in.overrides.end() && finite(it->second)) return it->second;
    for (const ParamSpec& p : in.params)
        if (p.key == key) return p.default_value;
    return 0;
}

std::size_t to_count(double value) {
    if (std::isnan(value)) return 1;
    const double r = std::round(value);
    if (r < 1) return 1;
    // Saturate: the largest double below 2^64 converts safely.
    if (r >= 18446744073709549568.0) return static_cast<std::size_t>(18446744073709549568.0);
    return static_cast<std::size_t>(r);
}

std::size_t param_len(const IndicatorInput& in, std::string_view key) { return to_count(param_value(in, key)); }

double max_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}
double min_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}
double clamp_unit(double x) { return std::isnan(x) ? x : std::clamp(x, -1.0, 1.0); }

Series typical_price(const IndicatorInput& in) {
    Series out(in.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (in.high[i] + in.low[i] + in.close[i]) / 3;
    return out;
}

Series sma(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    if (n == 0) return out;
    std::size_t c = 0;
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!finite(x[i])) {
            c = 0;
            sum = 0;
            continue;
        }
        ++c;
        sum += x[i];
        if (c > n) sum -= x[i - n];
        if (c >= n) out[i] = sum / static_cast<double>(n);
    }
    return out;
}

namespace {
Series smooth(const Series& x, Smoother s) {
    Series out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = s.step(x[i]);
    return out;
}
}  // namespace

Series ema(const Series& x, std::size_t n) { return smooth(x, Smoother::ema(n)); }
Series wilder(const Series& x, std::size_t n) { return smooth(x, Smoother::wilder(n)); }

Series wma(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    if (n == 0 || n > x.size()) return out;
    const double denom = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
    const std::vector<unsigned char> ok = lanes::full_windows(x, n);
    for (std::size_t i = n - 1; i < x.size();) {
        if (lanes::four_full(ok, i)) {
            const double* base = &x[i + 1 - n];
            lanes::D2 s0 = {}, s1 = {};
            for (std::size_t k = 1; k <= n; ++k) {
                const double kd = static_cast<double>(k);
                s0 += kd * lanes::load2(base + k - 1), s1 += kd * lanes::load2(base + k + 1);
            }
            out[i] = s0[0] / denom, out[i + 1] = s0[1] / denom;
            out[i + 2] = s1[0] / denom, out[i + 3] = s1[1] / denom;
            i += 4;
            continue;
        }
        if (ok[i]) {
            double s = 0;
            for (std::size_t k = 1; k <= n; ++k) s += static_cast<double>(k) * x[i + k - n];
            out[i] = s / denom;
        }
        ++i;
    }
    return out;
}

Series stdev_series(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    if (n < 2 || n > x.size()) return out;
    const double nd = static_cast<double>(n);
    const std::vector<unsigned char> ok = lanes::full_windows(x, n);
    for (std::size_t i = n - 1; i < x.size();) {
        if (lanes::four_full(ok, i)) {
            // Windows ending at i .. i + 3 side by side (lanes.hpp): the same sums, lane by lane.
            using lanes::D2;
            using lanes::load2;
            const double* base = &x[i + 1 - n];
            D2 s0 = {}, s1 = {};
            for (std::size_t k = 0; k < n; ++k) s0 += load2(base + k), s1 += load2(base + k + 2);
            const D2 m0 = s0 / nd, m1 = s1 / nd, last0 = load2(&x[i]), last1 = load2(&x[i + 2]);
            D2 q0 = {}, q1 = {};
            lanes::I2 eq0 = {-1, -1}, eq1 = {-1, -1};
            for (std::size_t k = 0; k < n; ++k) {
                const D2 v0 = load2(base + k), v1 = load2(base + k + 2);
                const D2 d0 = v0 - m0, d1 = v1 - m1;
                q0 += d0 * d0, q1 += d1 * d1;
                eq0 &= v0 == last0, eq1 &= v1 == last1;
            }
            out[i] = eq0[0] ? 0.0 : std::sqrt(q0[0] / nd);
            out[i + 1] = eq0[1] ? 0.0 : std::sqrt(q0[1] / nd);
            out[i + 2] = eq1[0] ? 0.0 : std::sqrt(q1[0] / nd);
            out[i + 3] = eq1[1] ? 0.0 : std::sqrt(q1[1] / nd);
            i += 4;
            continue;
        }
        if (ok[i]) {
            double sum = 0;
            for (std::size_t k = i + 1 - n; k <= i; ++k) sum += x[k];
            const double mean = sum / nd;
            // A window of equal values has no spread, whatever the rounding of its mean.
            bool flat = true;
            double ss = 0;
            for (std::size_t k = i + 1 - n; k <= i; ++k) {
                ss += (x[k] - mean) * (x[k] - mean);
                flat = flat && x[k] == x[i];
            }
            out[i] = flat ? 0.0 : std::sqrt(ss / nd);
        }
        ++i;
    }
    return out;
}

Series true_range(const Series& high, const Series& low, const Series& close) {
    Series out(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) {
        double r = high[i] - low[i];
        if (i > 0) {
            r = max_nan(r, std::fabs(high[i] - close[i - 1]));
            r = max_nan(r, std::fabs(low[i] - close[i - 1]));
        }
        out[i] = r;
    }
    return out;
}

Series pct_change(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    for (std::size_t i = n; i < x.size(); ++i)
        if (x[i - n] != 0) out[i] = (x[i] - x[i - n]) / x[i - n] * 100;
    return out;
}

Series change_over(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    for (std::size_t i = n; i < x.size(); ++i) out[i] = x[i] - x[i - n];
    return out;
}

Series bars_since_extreme(const Series& x, std::size_t n, bool highest) {
    const std::size_t len = x.size();
    Series out = nan_series(len);
    if (n >= len) return out;
    // The latest extreme of each window x[i - n .. i] by blocks of n + 1 values, as in
    // rolling_extreme but keeping positions: a running best position from each block's start and
    // one from its end. A window holding a NaN is scanned as the definition says, since a NaN
    // compares false against everything.
    const std::size_t w = n + 1;
    auto pick = [&](std::size_t older, std::size_t newer) {
        return (highest ? x[older] > x[newer] : x[older] < x[newer]) ? older : newer;
    };
    std::vector<std::size_t> from_start(len), from_end(len);
    for (std::size_t b = 0; b < len; b += w) {
        const std::size_t e = std::min(b + w, len);
        from_start[b] = b;
        for (std::size_t i = b + 1; i < e; ++i) from_start[i] = pick(from_start[i - 1], i);
        from_end[e - 1] = e - 1;
        for (std::size_t i = e - 1; i > b; --i) from_end[i - 1] = pick(i - 1, from_end[i]);
    }
    auto beats = [highest](double v, double best) { return highest ? v >= best : v <= best; };
    std::size_t nans = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(x[i])) ++nans;
        if (i > n && std::isnan(x[i - n - 1])) --nans;
        if (i < n) continue;
        if (nans == 0) {
            out[i] = static_cast<double>(i - pick(from_end[i - n], from_start[i]));
            continue;
        }
        std::size_t p = 0;
        double best = x[i - n];
        for (std::size_t k = 1; k <= n; ++k) {
            const double v = x[i - n + k];
            if (beats(v, best)) {
                best = v;
                p = k;
            }
        }
        out[i] = static_cast<double>(n - p);
    }
    return out;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> swing_points(const Series& high, const Series& low,
                                                                            std::size_t s) {
    std::vector<std::size_t> highs, lows;
    const std::size_t len = high.size();
    if (s == 0 || s >= len || 2 * s >= len) return {highs, lows};
    // The s bars on each side of j are the windows of s values ending at j - 1 and at j + s: a
    // swing is strictly beyond both extremes. Where a window holds a value that is not finite (no
    // extreme), the bars are compared one by one as the definition says.
    const Series top = rolling_max(high, s), bottom = rolling_min(low, s);
    for (std::size_t j = s; j + s < len; ++j) {
        const double hl = top[j - 1], hr = top[j + s], ll = bottom[j - 1], lr = bottom[j + s];
        bool is_high, is_low;
        if (!std::isnan(hl) && !std::isnan(hr) && !std::isnan(ll) && !std::isnan(lr)) {
            is_high = high[j] > hl && high[j] > hr;
            is_low = low[j] < ll && low[j] < lr;
        } else {
            is_high = is_low = true;
            for (std::size_t k = j - s; k <= j + s && (is_high || is_low); ++k) {
                if (k == j) continue;
                if (!(high[k] < high[j])) is_high = false;
                if (!(low[k] > low[j])) is_low = false;
            }
        }
        if (is_high) highs.push_back(j);
        if (is_low) lows.push_back(j);
    }
    return {highs, lows};
}

Series hold_events(std::size_t length, std::size_t hold, std::size_t warmup, const std::vector<HeldEvent>& events) {
    Series out = nan_series(length);
    std::size_t next = 0;
    const HeldEvent* latest = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        while (next < events.size() && events[next].bar <= i) latest = &events[next++];
        if (i < warmup) continue;
        out[i] = (latest && i - latest->bar < hold) ? latest->value : 0.0;
    }
    return out;
}

Series ma_vote(const Series& price, const Series& line) {
    Series out = nan_series(line.size());
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (!finite(line[i]) || !finite(line[i - 1])) continue;
        if (price[i] > line[i]) out[i] = line[i] > line[i - 1] ? 1.0 : 0.5;
        else if (price[i] < line[i]) out[i] = line[i] < line[i - 1] ? -1.0 : -0.5;
        else out[i] = 0;
    }
    return out;
}

Series signal_vote(const Series& line, const Series& signal) {
    Series out = nan_series(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!finite(line[i]) || !finite(signal[i])) continue;
        const bool prev = i >= 1 && finite(line[i - 1]);
        if (line[i] > signal[i]) out[i] = prev && line[i] > line[i - 1] ? 1.0 : 0.5;
        else if (line[i] < signal[i]) out[i] = prev && line[i] < line[i - 1] ? -1.0 : -0.5;
        else out[i] = 0;
    }
    return out;
}

IndicatorOutput ma_output(const Series& closes, Series line) {
    IndicatorOutput out;
    out.vote = ma_vote(closes, line);
    out.lines.push_back(std::move(line));
    return out;
}

namespace {
// The extreme of every window of n values by blocks of n (van Herk / Gil-Werman): within each
// block a running extreme from its start and one from its end, so that any window, which spans
// the end of one block and the start of the next, is the pick of two values. No branch depends on
// the data. `pick(older, newer)` keeps the newer of two equal values, as a queue of candidates
// would. A window holding a non-finite value gives NaN.
template <class Pick>
Series rolling_extreme(const Series& x, std::size_t n, Pick pick) {
    const std::size_t len = x.size();
    Series out = nan_series(len);
    if (n == 0 || n > len) return out;
    Series from_end(len);
    for (std::size_t b = 0; b < len; b += n) {
        const std::size_t e = std::min(b + n, len);
        out[b] = x[b];  // running extreme from the block's start, kept in out until replaced
        for (std::size_t i = b + 1; i < e; ++i) out[i] = pick(out[i - 1], x[i]);
        from_end[e - 1] = x[e - 1];
        for (std::size_t i = e - 1; i > b; --i) from_end[i - 1] = pick(x[i - 1], from_end[i]);
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (!finite(x[i])) ++bad;
        if (i >= n && !finite(x[i - n])) --bad;
        if (i + 1 < n || bad) out[i] = kNaN;
        else out[i] = pick(from_end[i + 1 - n], out[i]);
    }
    return out;
}
}  // namespace

Series rolling_max(const Series& x, std::size_t n) {
    return rolling_extreme(x, n, [](double older, double newer) { return older > newer ? older : newer; });
}
Series rolling_min(const Series& x, std::size_t n) {
    return rolling_extreme(x, n, [](double older, double newer) { return older < newer ? older : newer; });
}

Series rolling_sum(const Series& x, std::size_t n) {
    Series out = nan_series(x.size());
    if (n == 0 || n > x.size()) return out;
    // Summed afresh per window (no drift from a running total), four windows side by side.
    const std::vector<unsigned char> ok = lanes::full_windows(x, n);
    for (std::size_t i = n - 1; i < x.size();) {
        if (lanes::four_full(ok, i)) {
            const double* base = &x[i + 1 - n];
            lanes::D2 s0 = {}, s1 = {};
            for (std::size_t k = 0; k < n; ++k) s0 += lanes::load2(base + k), s1 += lanes::load2(base + k + 2);
            out[i] = s0[0], out[i + 1] = s0[1], out[i + 2] = s1[0], out[i + 3] = s1[1];
            i += 4;
            continue;
        }
        if (ok[i]) {
            double s = 0;
            for (std::size_t k = i + 1 - n; k <= i; ++k) s += x[k];
            out[i] = s;
        }
        ++i;
    }
    return out;
}

Series zone_vote(const Series& v, double low, double high) {
    Series out = nan_series(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i])) continue;
        out[i] = v[i] <= low ? 1.0 : v[i] >= high ? -1.0 : 0.0;
    }
    return out;
}

Series context_vote(const Series& line) {
    Series out = nan_series(line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
        if (finite(line[i])) out[i] = 0;
    return out;
}

namespace {

// The rises and falls from one value to the next, each as a non-negative size; missing where
// either value is.
std::pair<Series, Series> gains_and_losses(const Series& x) {
    const std::size_t len = x.size();
    Series gain = nan_series(len), loss = nan_series(len);
    for (std::size_t i = 1; i < len; ++i) {
        const double c = x[i] - x[i - 1];
        if (std::isnan(c)) continue;
        gain[i] = std::max(c, 0.0);
        loss[i] = std::max(-c, 0.0);
    }
    return {std::move(gain), std::move(loss)};
}

}  // namespace

Series rsi_series(const Series& x, std::size_t n) {
    // One walk: the rises and falls of each step smoothed side by side.
    const std::size_t len = x.size();
    Smoother gains = Smoother::wilder(n), losses = Smoother::wilder(n);
    Series out = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double c = i ? x[i] - x[i - 1] : kNaN;
        const bool has = !std::isnan(c);
        const double ag = gains.step(has ? std::max(c, 0.0) : kNaN), al = losses.step(has ? std::max(-c, 0.0) : kNaN);
        if (std::isnan(ag) || std::isnan(al)) continue;
        if (al == 0) out[i] = ag == 0 ? 50.0 : 100.0;
        else out[i] = 100 - 100 / (1 + ag / al);
    }
    return out;
}

Series cmo_series(const Series& x, std::size_t n) {
    const std::size_t len = x.size();
    const auto [gain, loss] = gains_and_losses(x);
    const Series sg = rolling_sum(gain, n), sl = rolling_sum(loss, n);
    Series out = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(sg[i]) || std::isnan(sl[i])) continue;
        out[i] = (sg[i] + sl[i]) == 0 ? 0.0 : 100 * (sg[i] - sl[i]) / (sg[i] + sl[i]);
    }
    return out;
}

Series percentile_rank(const Series& x, std::size_t window) {
    Series out = nan_series(x.size());
    if (window == 0 || window > x.size()) return out;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!finite(x[i])) ++bad;
        if (i >= window && !finite(x[i - window])) --bad;
        if (i + 1 < window || bad) continue;
        const double* p = &x[i + 1 - window];
        lanes::I2 acc = {0, 0};  // -1 per lane for each value at or below the current one
        std::size_t k = 0;
        for (; k + 2 <= window; k += 2) acc += lanes::load2(p + k) <= x[i];
        std::size_t le = static_cast<std::size_t>(-(acc[0] + acc[1]));
        for (; k < window; ++k) le += p[k] <= x[i];
        out[i] = 100.0 * static_cast<double>(le) / static_cast<double>(window);
    }
    return out;
}

}  // namespace corvane::indicators
