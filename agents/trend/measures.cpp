#include "agents/trend/measures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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
    for (std::size_t j = w; j < closes.size(); ++j) {
        // Changes j-w .. j-1 end at bar j.
        bool ok = true;
        double sum = 0;
        for (std::size_t k = j - w; k < j; ++k) {
            const double c = closes[k + 1] - closes[k];
            if (!std::isfinite(c)) {
                ok = false;
                break;
            }
            sum += c;
        }
        if (!ok) continue;
        const double mean = sum / static_cast<double>(w);
        double ss = 0;
        for (std::size_t k = j - w; k < j; ++k) {
            const double d = closes[k + 1] - closes[k] - mean;
            ss += d * d;
        }
        out[j] = std::sqrt(ss / static_cast<double>(w));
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
