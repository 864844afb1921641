// Statistics group: rolling least-squares fits, the z-score and a constant-velocity Kalman filter.
#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"
#include "agents/indicators/lanes.hpp"

namespace corvane::indicators {
namespace {

struct Regression {
    Series value, slope, r2;
};

using lanes::D2;
using lanes::load2;
constexpr std::size_t kLanes = 4;

Regression regression_series(const Series& y, std::size_t n) {
    const std::size_t len = y.size();
    Regression r{nan_series(len), nan_series(len), nan_series(len)};
    if (n < 3 || n > len) return r;
    const double nd = static_cast<double>(n);
    const double sx = nd * (nd - 1) / 2, sxx = (nd - 1) * nd * (2 * nd - 1) / 6, d = nd * sxx - sx * sx;
    const std::vector<unsigned char> ok = lanes::full_windows(y, n);
    auto finish = [&](std::size_t i, double sy, double sxy, double syy) {
        const double num = nd * sxy - sx * sy;
        const double slope = num / d;
        r.slope[i] = slope;
        r.value[i] = (nd - 1) * slope + (sy - sx * slope) / nd;
        const double vy = nd * syy - sy * sy;
        r.r2[i] = vy <= 0 ? 0.0 : std::clamp(num * num / (d * vy), 0.0, 1.0);
    };
    for (std::size_t i = n - 1; i < len;) {
        if (lanes::four_full(ok, i)) {
            D2 sy0 = {}, sy1 = {}, sxy0 = {}, sxy1 = {}, syy0 = {}, syy1 = {};
            const double* base = &y[i + 1 - n];
            for (std::size_t k = 0; k < n; ++k) {
                const double kd = static_cast<double>(k);
                const D2 v0 = load2(base + k), v1 = load2(base + k + 2);
                sy0 += v0, sy1 += v1;
                sxy0 += kd * v0, sxy1 += kd * v1;
                syy0 += v0 * v0, syy1 += v1 * v1;
            }
            finish(i, sy0[0], sxy0[0], syy0[0]);
            finish(i + 1, sy0[1], sxy0[1], syy0[1]);
            finish(i + 2, sy1[0], sxy1[0], syy1[0]);
            finish(i + 3, sy1[1], sxy1[1], syy1[1]);
            i += kLanes;
            continue;
        }
        if (ok[i]) {
            double sy = 0, sxy = 0, syy = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const double v = y[i + 1 - n + k];
                sy += v;
                sxy += static_cast<double>(k) * v;
                syy += v * v;
            }
            finish(i, sy, sxy, syy);
        }
        ++i;
    }
    return r;
}

}  // namespace

IndicatorOutput ind_linreg(const IndicatorInput& in) {
    Regression r = regression_series(in.close, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = nan_series(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::isnan(r.slope[i])) continue;
        const double sign = r.slope[i] > 0 ? 1.0 : r.slope[i] < 0 ? -1.0 : 0.0;
        out.vote[i] = clamp_unit(sign * r.r2[i] * 1.25);
    }
    out.lines = {std::move(r.value), std::move(r.slope)};
    return out;
}

IndicatorOutput ind_lr_channel(const IndicatorInput& in) {
    const std::size_t w = std::max<std::size_t>(param_len(in, "period"), 3), len = in.size();
    const double mult = param_value(in, "mult");
    Regression r = regression_series(in.close, w);
    Series up = nan_series(len), lo = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    auto start = [&](std::size_t i) { return r.value[i] - static_cast<double>(w - 1) * r.slope[i]; };
    auto finish = [&](std::size_t i, double ss) {
        const double v = r.value[i];
        const double sd = std::sqrt(ss / static_cast<double>(w));
        up[i] = v + mult * sd;
        lo[i] = v - mult * sd;
        const double c = in.close[i];
        out.vote[i] = c <= lo[i] ? 1.0 : c >= up[i] ? -1.0 : 0.0;
    };
    // The residual spread of four consecutive fits at a time (see regression_series).
    for (std::size_t i = 0; i < len;) {
        if (std::isnan(r.value[i])) {
            ++i;
            continue;
        }
        if (i + kLanes <= len && !std::isnan(r.value[i + 1]) && !std::isnan(r.value[i + 2]) &&
            !std::isnan(r.value[i + 3])) {
            const D2 a0 = {start(i), start(i + 1)}, a1 = {start(i + 2), start(i + 3)};
            const D2 b0 = load2(&r.slope[i]), b1 = load2(&r.slope[i + 2]);
            D2 ss0 = {}, ss1 = {};
            const double* base = &in.close[i + 1 - w];
            for (std::size_t k = 0; k < w; ++k) {
                const double kd = static_cast<double>(k);
                const D2 e0 = load2(base + k) - (a0 + kd * b0), e1 = load2(base + k + 2) - (a1 + kd * b1);
                ss0 += e0 * e0, ss1 += e1 * e1;
            }
            finish(i, ss0[0]);
            finish(i + 1, ss0[1]);
            finish(i + 2, ss1[0]);
            finish(i + 3, ss1[1]);
            i += kLanes;
            continue;
        }
        const double a = start(i), b = r.slope[i];
        double ss = 0;
        for (std::size_t k = 0; k < w; ++k) {
            const double e = in.close[i + 1 - w + k] - (a + static_cast<double>(k) * b);
            ss += e * e;
        }
        finish(i, ss);
        ++i;
    }
    out.lines = {std::move(r.value), std::move(up), std::move(lo)};
    return out;
}

IndicatorOutput ind_r_squared(const IndicatorInput& in) {
    Regression r = regression_series(in.close, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = context_vote(r.r2);
    out.lines.push_back(std::move(r.r2));
    return out;
}

IndicatorOutput ind_zscore(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const double th = param_value(in, "threshold");
    const Series mean = sma(in.close, n), sd = stdev_series(in.close, n);
    Series z = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (sd[i] > 0) z[i] = (in.close[i] - mean[i]) / sd[i];
        else if (sd[i] == 0) z[i] = 0;
        if (!std::isnan(z[i])) out.vote[i] = clamp_unit(-z[i] / th);
    }
    out.lines.push_back(std::move(z));
    return out;
}

IndicatorOutput ind_kalman(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series level_line = nan_series(len), vel_line = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    if (len >= 20) {
        const Series& c = in.close;
        const std::size_t m = std::min<std::size_t>(len - 1, 50);
        double sum = 0;
        for (std::size_t k = 0; k < m; ++k) sum += c[k + 1] - c[k];
        const double mean = sum / static_cast<double>(m);
        double ss = 0;
        for (std::size_t k = 0; k < m; ++k) ss += (c[k + 1] - c[k] - mean) * (c[k + 1] - c[k] - mean);
        const double r = std::max(ss / static_cast<double>(m), 1e-18);
        const double q = param_value(in, "responsiveness") * r;
        double level = c[0], vel = 0, p00 = 10 * r, p01 = 0, p11 = r;
        {
            const double s = r + p00, k0 = p00 / s, k1 = p01 / s, p01o = p01;
            p00 = p00 * (1 - k0);
            p01 = p01o * (1 - k0);
            p11 = p11 - k1 * p01o;
        }
        for (std::size_t j = 1; j < len; ++j) {
            const double lp = level + vel;
            const double a00 = p00 + 2 * p01 + p11 + q, a01 = p01 + p11, a11 = p11 + 0.1 * q;
            const double e = c[j] - lp, s = r + a00, k0 = a00 / s, k1 = a01 / s;
            level = lp + k0 * e;
            vel = vel + k1 * e;
            p00 = a00 * (1 - k0);
            p01 = a01 * (1 - k0);
            p11 = a11 - k1 * a01;
            if (j < 20) continue;
            level_line[j] = level;
            vel_line[j] = vel;
            if (std::isnan(vel)) continue;
            if (vel > 0) out.vote[j] = c[j] > level ? 1.0 : 0.5;
            else if (vel < 0) out.vote[j] = c[j] < level ? -1.0 : -0.5;
            else out.vote[j] = 0;
        }
    }
    out.lines = {std::move(level_line), std::move(vel_line)};
    return out;
}

}  // namespace corvane::indicators
