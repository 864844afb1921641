#include "agents/stats/student_t.hpp"

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace corvane::stats {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kLnGammaHalf = 0.5723649429246995;
constexpr double kTiny = 1e-300;

double guard(double v) { return std::fabs(v) < kTiny ? kTiny : v; }
}  // namespace

double ln_gamma(double x) {
    if (x < 0.5) return std::log(kPi / std::sin(kPi * x)) - ln_gamma(1.0 - x);
    const double y = x - 1.0;
    const double s = y + 7.5;
    double a = 0.9999999999998099;
    a += 676.5203681218851 / (y + 1);
    a -= 1259.1392167224028 / (y + 2);
    a += 771.3234287776531 / (y + 3);
    a -= 176.6150291621406 / (y + 4);
    a += 12.507343278686905 / (y + 5);
    a -= 0.13857109526572012 / (y + 6);
    a += 9.984369578019572e-6 / (y + 7);
    a += 1.5056327351493116e-7 / (y + 8);
    return (y + 0.5) * std::log(s) + 0.9189385332046727 - s + std::log(a);
}

double beta_continued_fraction(double a, double b, double x) {
    double d = 1.0 / guard(1.0 - (a + b) * x / (a + 1.0));
    double c = 1.0;
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double md = m;
        const double e = md * (b - md) * x / ((a - 1.0 + 2.0 * md) * (a + 2.0 * md));
        d = 1.0 / guard(1.0 + e * d);
        c = guard(1.0 + e / c);
        h *= d * c;
        const double o = -(a + md) * (a + b + md) * x / ((a + 2.0 * md) * (a + 1.0 + 2.0 * md));
        d = 1.0 / guard(1.0 + o * d);
        c = guard(1.0 + o / c);
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-14) break;
    }
    return h;
}

double student_t_cdf(double t, double df) {
    if (!std::isfinite(t)) return t > 0 ? 1.0 : 0.0;
    const double x = df / (df + t * t);
    double i;
    if (x <= 0) {
        i = 0;
    } else if (x >= 1) {
        i = 1;
    } else {
        const double a = df / 2.0;
        const double front =
            std::exp(ln_gamma(a + 0.5) - ln_gamma(a) - kLnGammaHalf + a * std::log(x) + 0.5 * std::log(1.0 - x));
        if (x < (a + 1.0) / (a + 0.5 + 2.0))
            i = front * beta_continued_fraction(a, 0.5, x) / a;
        else
            i = 1.0 - 2.0 * front * beta_continued_fraction(0.5, a, 1.0 - x);
    }
    return t >= 0 ? 1.0 - i / 2.0 : i / 2.0;
}

double t95_uncached(double df) {
    double lo = 0, hi = 1000;
    for (int step = 0; step < 200; ++step) {
        const double mid = (lo + hi) / 2.0;
        if (1.0 - student_t_cdf(mid, df) > 0.05)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

double t95(double df) {
    static std::mutex mu;
    static std::unordered_map<std::uint64_t, double> kept;
    std::uint64_t key;
    static_assert(sizeof key == sizeof df);
    __builtin_memcpy(&key, &df, sizeof key);
    {
        std::lock_guard lock(mu);
        if (auto it = kept.find(key); it != kept.end()) return it->second;
    }
    const double v = t95_uncached(df);
    std::lock_guard lock(mu);
    if (kept.size() < 4096) kept.emplace(key, v);
    return v;
}

}  // namespace corvane::stats
