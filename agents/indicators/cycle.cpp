// Cycle group: the Schaff trend cycle, the detrended price oscillator and the Hurst exponent.
#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"

namespace corvane::indicators {
namespace {

Series stoch_step(const Series& x, std::size_t a) {
    const Series lo = rolling_min(x, a), hi = rolling_max(x, a);
    Series out = nan_series(x.size());
    bool has_k = false, has_s = false;
    double k = 0, s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(lo[i])) continue;
        if (hi[i] - lo[i] > 0) {
            k = (x[i] - lo[i]) / (hi[i] - lo[i]) * 100;
            has_k = true;
        } else if (!has_k) {
            k = 50;
            has_k = true;
        }
        s = has_s ? s + (k - s) * 0.5 : k;
        has_s = true;
        out[i] = s;
    }
    return out;
}

Series log_returns(const Series& close) {
    Series r = nan_series(close.size());
    for (std::size_t i = 1; i < close.size(); ++i)
        if (close[i - 1] > 0) r[i] = std::log(close[i] / close[i - 1]);
    return r;
}

}  // namespace

IndicatorOutput ind_stc(const IndicatorInput& in) {
    const Series f = ema(in.close, param_len(in, "fast")), s = ema(in.close, param_len(in, "slow"));
    Series macd(in.size());
    for (std::size_t i = 0; i < macd.size(); ++i) macd[i] = f[i] - s[i];
    const std::size_t c = param_len(in, "cycle");
    Series stc = stoch_step(stoch_step(macd, c), c);
    IndicatorOutput out;
    out.vote = nan_series(stc.size());
    for (std::size_t i = 1; i < stc.size(); ++i) {
        if (std::isnan(stc[i]) || std::isnan(stc[i - 1])) continue;
        if (stc[i] > stc[i - 1]) out.vote[i] = stc[i] < 25 ? 1.0 : 0.5;
        else if (stc[i] < stc[i - 1]) out.vote[i] = stc[i] > 75 ? -1.0 : -0.5;
        else out.vote[i] = 0;
    }
    out.lines.push_back(std::move(stc));
    return out;
}

IndicatorOutput ind_dpo(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), s = n / 2, len = in.size();
    const Series avg = sma(in.close, n);
    Series dpo = nan_series(len);
    for (std::size_t i = s + 1; i < len; ++i) dpo[i] = in.close[i - s - 1] - avg[i];
    const Series sd = stdev_series(dpo, n);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(sd[i]) || std::isnan(dpo[i])) continue;
        if (sd[i] == 0) {
            out.vote[i] = 0;
            continue;
        }
        const double z = dpo[i] / sd[i];
        const double prev = i ? dpo[i - 1] : kNaN;
        if (z <= -1 && dpo[i] > prev) out.vote[i] = 1;
        else if (z >= 1 && dpo[i] <= prev) out.vote[i] = -1;
        else out.vote[i] = 0;
    }
    out.lines.push_back(std::move(dpo));
    return out;
}

IndicatorOutput ind_hurst(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const Series r = log_returns(in.close);
    Series h = nan_series(len);
    if (n >= 32 && n <= len) {
        std::size_t bad = 0;
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i < len; ++i) {
            if (!finite(r[i])) ++bad;
            if (i >= n && !finite(r[i - n])) --bad;
            if (i + 1 < n || bad) continue;
            const std::size_t start = i + 1 - n;
            xs.clear();
            ys.clear();
            for (std::size_t w = 8; w <= n / 2; w *= 2) {
                const std::size_t chunks = n / w;
                double rs_sum = 0;
                std::size_t rs_count = 0;
                for (std::size_t c = 0; c < chunks; ++c) {
                    const std::size_t b = start + c * w;
                    double mean = 0;
                    for (std::size_t t = 0; t < w; ++t) mean += r[b + t];
                    mean /= static_cast<double>(w);
                    double q = 0, qmax = -INFINITY, qmin = INFINITY, ss = 0;
                    for (std::size_t t = 0; t < w; ++t) {
                        const double d = r[b + t] - mean;
                        q += d;
                        qmax = std::max(qmax, q);
                        qmin = std::min(qmin, q);
                        ss += d * d;
                    }
                    const double s2 = ss / static_cast<double>(w);
                    if (s2 > 0) {
                        rs_sum += (qmax - qmin) / std::sqrt(s2);
                        ++rs_count;
                    }
                }
                if (rs_count) {
                    xs.push_back(std::log(static_cast<double>(w)));
                    ys.push_back(std::log(rs_sum / static_cast<double>(rs_count)));
                }
            }
            if (xs.size() < 2) continue;
            const double k = static_cast<double>(xs.size());
            double sx = 0, sy = 0, sxy = 0, sxx = 0;
            for (std::size_t p = 0; p < xs.size(); ++p) {
                sx += xs[p];
                sy += ys[p];
                sxy += xs[p] * ys[p];
                sxx += xs[p] * xs[p];
            }
            const double den = k * sxx - sx * sx;
            if (den == 0) continue;
            h[i] = std::clamp((k * sxy - sx * sy) / den, 0.0, 1.0);
        }
    }
    IndicatorOutput out;
    out.vote = context_vote(h);
    out.lines.push_back(std::move(h));
    return out;
}

}  // namespace corvane::indicators
