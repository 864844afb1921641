#include "agents/trend/measures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "agents/indicators/lanes.hpp"

namespace corvane::trend {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kCap = 20;

Series span_average(const Series& x, std::size_t p) {
    Series out(x.size(), kNaN);
    const double a = 2.0 / (static_cast<double>(p) + 1);
    std::size_t count = 0;
    double sum = 0, avg = 0;
    bool have = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i])) {
            count = 0;
            sum = 0;
            have = false;
            continue;
        }
        if (!have) {
            sum += x[i];
            if (++count == p) {
                avg = sum / static_cast<double>(p);
                have = true;
                out[i] = avg;
            }
        } else {
            avg = (1 - a) * avg + a * x[i];
            out[i] = avg;
        }
    }
    return out;
}

}  // namespace

Series price_change_vol(const Series& closes, std::size_t n) {
    const std::size_t w = std::max<std::size_t>(n, 2);
    Series out(closes.size(), kNaN);
    if (closes.size() <= w) return out;
    // change[k] = closes[k + 1] - closes[k]; bar j reads changes j - w .. j - 1.
    Series change(closes.size() - 1);
    for (std::size_t k = 0; k + 1 < closes.size(); ++k) change[k] = closes[k + 1] - closes[k];
    const std::vector<unsigned char> ok = indicators::lanes::full_windows(change, w);
    const double wd = static_cast<double>(w);
    for (std::size_t e = w - 1; e < change.size();) {  // e: the last change of the window
        if (indicators::lanes::four_full(ok, e)) {
            // Four windows side by side, each summed in its own order (the same values).
            using indicators::lanes::D2;
            using indicators::lanes::load2;
            const double* base = &change[e + 1 - w];
            D2 s0 = {}, s1 = {};
            for (std::size_t k = 0; k < w; ++k) s0 += load2(base + k), s1 += load2(base + k + 2);
            const D2 m0 = s0 / wd, m1 = s1 / wd;
            D2 q0 = {}, q1 = {};
            for (std::size_t k = 0; k < w; ++k) {
                const D2 d0 = load2(base + k) - m0, d1 = load2(base + k + 2) - m1;
                q0 += d0 * d0, q1 += d1 * d1;
            }
            out[e + 1] = std::sqrt(q0[0] / wd), out[e + 2] = std::sqrt(q0[1] / wd);
            out[e + 3] = std::sqrt(q1[0] / wd), out[e + 4] = std::sqrt(q1[1] / wd);
            e += 4;
            continue;
        }
        if (ok[e]) {
            double sum = 0;
            for (std::size_t k = e + 1 - w; k <= e; ++k) sum += change[k];
            const double mean = sum / wd;
            double ss = 0;
            for (std::size_t k = e + 1 - w; k <= e; ++k) {
                const double d = change[k] - mean;
                ss += d * d;
            }
            out[e + 1] = std::sqrt(ss / wd);
        }
        ++e;
    }
    return out;
}

Series relative_vol(const Series& closes, std::size_t n) {
    Series v = price_change_vol(closes, n);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = (closes[i] > 0 && std::isfinite(v[i])) ? v[i] / closes[i] : kNaN;
    return v;
}

Series ewmac_forecast(const Series& closes, std::size_t fast, std::size_t slow, std::size_t vol_window) {
    const std::size_t f = std::max<std::size_t>(fast, 1), s = std::max<std::size_t>(slow, 2);
    const Series af = span_average(closes, f), as = span_average(closes, s);
    const Series sigma = price_change_vol(closes, vol_window);
    Series out(closes.size(), kNaN);
    const double scale = 15 / std::sqrt(static_cast<double>(f));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!std::isfinite(af[i]) || !std::isfinite(as[i]) || !std::isfinite(sigma[i]) || !(sigma[i] > 0)) continue;
        out[i] = std::clamp(scale * (af[i] - as[i]) / sigma[i], -kCap, kCap);
    }
    return out;
}

Series twelve_month_sign(const Series& closes, std::size_t n) {
    const std::size_t l = std::max<std::size_t>(n, 1);
    Series out(closes.size(), kNaN);
    for (std::size_t i = l; i < closes.size(); ++i) {
        const double base = closes[i - l];
        if (!(base > 0)) continue;
        out[i] = closes[i] > base ? 10.0 : closes[i] < base ? -10.0 : 0.0;
    }
    return out;
}

Series combine_forecasts(const std::vector<Series>& forecasts) {
    std::size_t len = 0;
    for (const Series& f : forecasts) len = std::max(len, f.size());
    Series out(len, kNaN);
    for (std::size_t i = 0; i < len; ++i) {
        double sum = 0;
        std::size_t count = 0;
        for (const Series& f : forecasts)
            if (i < f.size() && std::isfinite(f[i])) {
                sum += f[i];
                ++count;
            }
        if (count) out[i] = std::clamp(sum / static_cast<double>(count), -kCap, kCap);
    }
    return out;
}

}  // namespace corvane::trend
