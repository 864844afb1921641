// Levels group: floor and Camarilla pivots from the previous day, Fibonacci levels of the last
// confirmed swing, Murrey eighths and the pitchfork of the last three swings.
#include <array>
#include <optional>

#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"

namespace corvane::indicators {
namespace {

struct Hlc {
    double h = kNaN, l = kNaN, c = kNaN;
};

std::vector<Hlc> prev_day_hlc(const IndicatorInput& in) {
    const std::size_t len = in.size();
    std::vector<Hlc> out(len);
    if (!len) return out;
    double dh = in.high[0], dl = in.low[0];
    Hlc prev;
    for (std::size_t v = 1; v < len; ++v) {
        if (in.day[v] != in.day[v - 1]) {
            prev = {dh, dl, in.close[v - 1]};
            dh = in.high[v];
            dl = in.low[v];
        } else {
            dh = max_nan(dh, in.high[v]);
            dl = min_nan(dl, in.low[v]);
        }
        out[v] = prev;
    }
    return out;
}

struct SwingPair {
    double hp;
    std::size_t hi;
    double lp;
    std::size_t li;
};

std::vector<std::optional<SwingPair>> last_confirmed_swings(const IndicatorInput& in, std::size_t k) {
    const auto [highs, lows] = swing_points(in.high, in.low, k);
    std::vector<std::optional<SwingPair>> out(in.size());
    std::size_t nh = 0, nl = 0;
    for (std::size_t b = 0; b < in.size(); ++b) {
        while (nh < highs.size() && highs[nh] + k <= b) ++nh;
        while (nl < lows.size() && lows[nl] + k <= b) ++nl;
        if (nh && nl) {
            const std::size_t h = highs[nh - 1], l = lows[nl - 1];
            out[b] = SwingPair{in.high[h], h, in.low[l], l};
        }
    }
    return out;
}

}  // namespace

IndicatorOutput ind_pivots(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const auto prev = prev_day_hlc(in);
    std::array<Series, 5> l;
    for (auto& s : l) s = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        const Hlc& d = prev[i];
        if (std::isnan(d.h) && std::isnan(d.l) && std::isnan(d.c)) continue;
        const double p = ((d.h + d.l) + d.c) / 3;
        const double r1 = 2 * p - d.l, s1 = 2 * p - d.h, r2 = p + (d.h - d.l), s2 = p - (d.h - d.l);
        l[0][i] = p, l[1][i] = r1, l[2][i] = s1, l[3][i] = r2, l[4][i] = s2;
        if (std::isnan(p)) continue;
        const double c = in.close[i];
        out.vote[i] = c > r1 ? 1.0 : c > p ? 0.5 : c < s1 ? -1.0 : c < p ? -0.5 : 0.0;
    }
    for (auto& s : l) out.lines.push_back(std::move(s));
    return out;
}

IndicatorOutput ind_camarilla(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const auto prev = prev_day_hlc(in);
    std::array<Series, 4> l;
    for (auto& s : l) s = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        const Hlc& d = prev[i];
        if (std::isnan(d.h) && std::isnan(d.l) && std::isnan(d.c)) continue;
        const double a = (d.h - d.l) * 1.1;
        const double h4 = d.c + a * 0.5, h3 = d.c + a * 0.25, l3 = d.c - a * 0.25, l4 = d.c - a * 0.5;
        l[0][i] = h4, l[1][i] = h3, l[2][i] = l3, l[3][i] = l4;
        if (std::isnan(a) || std::isnan(d.c)) continue;
        const double c = in.close[i];
        out.vote[i] = c > h4 ? 1.0 : c >= h3 ? -0.5 : c < l4 ? -1.0 : c <= l3 ? 0.5 : 0.0;
    }
    for (auto& s : l) out.lines.push_back(std::move(s));
    return out;
}

IndicatorOutput ind_fib_retracement(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const auto pairs = last_confirmed_swings(in, param_len(in, "swing"));
    std::array<Series, 5> l;
    for (auto& s : l) s = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (!pairs[i]) continue;
        const auto [h, ih, lo, il] = *pairs[i];
        const double t = h - lo;
        if (!(t > 0)) continue;
        const bool up = il < ih;
        l[0][i] = h;
        l[1][i] = lo;
        const double c = in.close[i];
        if (up) {
            l[2][i] = h - 0.382 * t, l[3][i] = h - 0.5 * t, l[4][i] = h - 0.618 * t;
            out.vote[i] = (h - 0.618 * t <= c && c <= h - 0.382 * t) ? 1.0 : c < h - 0.786 * t ? -0.5 : 0.0;
        } else {
            l[2][i] = lo + 0.382 * t, l[3][i] = lo + 0.5 * t, l[4][i] = lo + 0.618 * t;
            out.vote[i] = (lo + 0.382 * t <= c && c <= lo + 0.618 * t) ? -1.0 : c > lo + 0.786 * t ? 0.5 : 0.0;
        }
    }
    for (auto& s : l) out.lines.push_back(std::move(s));
    return out;
}

IndicatorOutput ind_fib_extension(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const auto pairs = last_confirmed_swings(in, param_len(in, "swing"));
    Series e1 = nan_series(len), e2 = nan_series(len), leg = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (!pairs[i]) continue;
        const auto [h, ih, lo, il] = *pairs[i];
        const bool up = il < ih;
        e1[i] = up ? lo + 1.272 * (h - lo) : h - 1.272 * (h - lo);
        e2[i] = up ? lo + 1.618 * (h - lo) : h - 1.618 * (h - lo);
        leg[i] = up ? 1 : -1;
        out.vote[i] = 0;
    }
    out.lines = {std::move(e1), std::move(e2), std::move(leg)};
    return out;
}

IndicatorOutput ind_murrey(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const Series hh = rolling_max(in.high, n), ll = rolling_min(in.low, n);
    Series z = nan_series(len), f = nan_series(len), e = nan_series(len), pos = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(hh[i]) || !(hh[i] > ll[i])) continue;
        const double m = (hh[i] - ll[i]) * 0.125;
        z[i] = ll[i];
        f[i] = ll[i] + 4 * m;
        e[i] = hh[i];
        pos[i] = (in.close[i] - ll[i]) / m;
        const double p = pos[i];
        if (std::isnan(p)) continue;
        out.vote[i] = p <= 1 ? 1.0 : p <= 2 ? 0.5 : p >= 7 ? -1.0 : p >= 6 ? -0.5 : 0.0;
    }
    out.lines = {std::move(z), std::move(f), std::move(e), std::move(pos)};
    return out;
}

IndicatorOutput ind_pitchfork(const IndicatorInput& in) {
    const std::size_t k = param_len(in, "swing"), len = in.size();
    const auto [highs, lows] = swing_points(in.high, in.low, k);
    struct Point {
        std::size_t index;
        bool high;
        double price;
    };
    std::vector<Point> points;
    {
        std::size_t a = 0, b = 0;
        while (a < highs.size() || b < lows.size()) {
            if (b >= lows.size() || (a < highs.size() && highs[a] <= lows[b])) {
                points.push_back({highs[a], true, in.high[highs[a]]});
                ++a;
            } else {
                points.push_back({lows[b], false, in.low[lows[b]]});
                ++b;
            }
        }
    }
    Series med = nan_series(len), upl = nan_series(len), lol = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    std::vector<Point> pivots;
    std::size_t next = 0;
    for (std::size_t g = 0; g < len; ++g) {
        while (next < points.size() && points[next].index + k <= g) {
            const Point& p = points[next++];
            if (pivots.empty() || pivots.back().high != p.high) pivots.push_back(p);
            else if (p.high ? p.price > pivots.back().price : p.price < pivots.back().price) pivots.back() = p;
        }
        if (pivots.size() < 3) continue;
        const Point &A = pivots[pivots.size() - 3], &B = pivots[pivots.size() - 2], &C = pivots.back();
        const double ia = static_cast<double>(A.index), ib = static_cast<double>(B.index),
                     ic = static_cast<double>(C.index), gd = static_cast<double>(g);
        const double mid = (ib + ic) / 2;
        if (mid <= ia) continue;
        const double slope = ((B.price + C.price) / 2 - A.price) / (mid - ia);
        const double m = A.price + (gd - ia) * slope;
        const double tb = B.price + (gd - ib) * slope, tc = C.price + (gd - ic) * slope;
        const double u = std::max(tb, tc), l = std::min(tb, tc);
        med[g] = m, upl[g] = u, lol[g] = l;
        const double c = in.close[g];
        if (std::isnan(slope) || std::isnan(c)) continue;
        if (slope > 0) out.vote[g] = (l <= c && c <= m) ? 1.0 : (m < c && c <= u) ? 0.5 : c < l ? -0.5 : 0.0;
        else if (slope < 0) out.vote[g] = (m <= c && c <= u) ? -1.0 : (l <= c && c < m) ? -0.5 : c > u ? 0.5 : 0.0;
        else out.vote[g] = 0;
    }
    out.lines = {std::move(med), std::move(upl), std::move(lol)};
    return out;
}

}  // namespace corvane::indicators
