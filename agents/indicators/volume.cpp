// Volume group: OBV, accumulation/distribution, money flow, volume oscillator, volume indexes, ease
// of movement, force, Klinger, VWAP, VWMA and the rolling volume profile.
#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"

namespace corvane::indicators {
namespace {

IndicatorOutput line_with_signal(Series line, const IndicatorInput& in) {
    Series sig = ema(line, param_len(in, "signal"));
    IndicatorOutput out;
    out.vote = signal_vote(line, sig);
    out.lines = {std::move(line), std::move(sig)};
    return out;
}

double clv(const IndicatorInput& in, std::size_t i) {
    const double range = in.high[i] - in.low[i];
    return range > 0 ? ((in.close[i] - in.low[i]) - (in.high[i] - in.close[i])) / range : 0.0;
}

IndicatorOutput volume_index(const IndicatorInput& in, bool rising) {
    const std::size_t len = in.size();
    Series idx(len);
    if (len) idx[0] = 1000;
    for (std::size_t i = 1; i < len; ++i) {
        const double g = in.close[i - 1] > 0 ? (in.close[i] / in.close[i - 1] - 1) + 1 : 1.0;
        const bool take = rising ? in.volume[i] > in.volume[i - 1] : in.volume[i] < in.volume[i - 1];
        idx[i] = take ? idx[i - 1] * g : idx[i - 1];
    }
    return line_with_signal(std::move(idx), in);
}

double sign_of_change(double d) { return d > 0 ? 1.0 : d < 0 ? -1.0 : std::isnan(d) ? kNaN : 0.0; }

}  // namespace

IndicatorOutput ind_obv(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series obv(len);
    if (len) obv[0] = 0;
    for (std::size_t i = 1; i < len; ++i) obv[i] = obv[i - 1] + in.volume[i] * sign_of_change(in.close[i] - in.close[i - 1]);
    return line_with_signal(std::move(obv), in);
}

IndicatorOutput ind_ad(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series ad(len);
    for (std::size_t i = 0; i < len; ++i) ad[i] = (i ? ad[i - 1] : 0.0) + clv(in, i) * in.volume[i];
    return line_with_signal(std::move(ad), in);
}

IndicatorOutput ind_cmf(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    Series mfv(len);
    for (std::size_t i = 0; i < len; ++i) mfv[i] = clv(in, i) * in.volume[i];
    const Series s = rolling_sum(mfv, n), v = rolling_sum(in.volume, n);
    Series cmf = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(s[i])) continue;
        if (v[i] > 0) cmf[i] = s[i] / v[i];
        else if (v[i] == 0) cmf[i] = 0;
        out.vote[i] = clamp_unit(5 * cmf[i]);
    }
    out.lines.push_back(std::move(cmf));
    return out;
}

IndicatorOutput ind_mfi(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const Series tp = typical_price(in);
    Series pos = nan_series(len), neg = nan_series(len);
    for (std::size_t i = 1; i < len; ++i) {
        const double rmf = tp[i] * in.volume[i];
        pos[i] = tp[i] > tp[i - 1] ? rmf : 0.0;
        neg[i] = tp[i] < tp[i - 1] ? rmf : 0.0;
    }
    const Series p = rolling_sum(pos, n), q = rolling_sum(neg, n);
    Series mfi = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(p[i]) || std::isnan(q[i])) continue;
        mfi[i] = (p[i] + q[i]) == 0 ? 50.0 : 100 * p[i] / (p[i] + q[i]);
    }
    IndicatorOutput out;
    out.vote = zone_vote(mfi, 20, 80);
    out.lines.push_back(std::move(mfi));
    return out;
}

IndicatorOutput ind_vol_osc(const IndicatorInput& in) {
    const Series f = ema(in.volume, param_len(in, "fast")), s = ema(in.volume, param_len(in, "slow"));
    Series osc = nan_series(in.size());
    for (std::size_t i = 0; i < osc.size(); ++i)
        if (s[i] > 0) osc[i] = (f[i] - s[i]) / s[i] * 100;
    IndicatorOutput out;
    out.vote = context_vote(osc);
    out.lines.push_back(std::move(osc));
    return out;
}

IndicatorOutput ind_pvi(const IndicatorInput& in) { return volume_index(in, true); }
IndicatorOutput ind_nvi(const IndicatorInput& in) { return volume_index(in, false); }

IndicatorOutput ind_emv(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series raw = nan_series(len);
    for (std::size_t i = 1; i < len; ++i)
        raw[i] = in.volume[i] > 0 ? (in.high[i] - in.low[i]) *
                                        ((in.high[i] + in.low[i]) / 2 - (in.high[i - 1] + in.low[i - 1]) / 2) /
                                        in.volume[i] * 1000000
                                  : 0.0;
    Series emv = sma(raw, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = signal_vote(emv, Series(len, 0.0));
    out.lines.push_back(std::move(emv));
    return out;
}

IndicatorOutput ind_force(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series raw = nan_series(len);
    for (std::size_t i = 1; i < len; ++i) raw[i] = (in.close[i] - in.close[i - 1]) * in.volume[i];
    Series f = ema(raw, param_len(in, "period"));
    IndicatorOutput out;
    out.vote = signal_vote(f, Series(len, 0.0));
    out.lines.push_back(std::move(f));
    return out;
}

IndicatorOutput ind_klinger(const IndicatorInput& in) {
    const std::size_t len = in.size();
    // One walk: the volume force, its two averages and the signal average step bar by bar.
    Smoother fast = Smoother::ema(param_len(in, "fast")), slow = Smoother::ema(param_len(in, "slow"));
    Smoother signal = Smoother::ema(param_len(in, "signal"));
    Series kvo(len), sig(len);
    double prev_tp = kNaN;
    for (std::size_t i = 0; i < len; ++i) {
        const double tp = (in.high[i] + in.low[i] + in.close[i]) / 3;
        const double vf = i ? in.volume[i] * sign_of_change(tp - prev_tp) : kNaN;
        prev_tp = tp;
        kvo[i] = fast.step(vf) - slow.step(vf);
        sig[i] = signal.step(kvo[i]);
    }
    IndicatorOutput out;
    out.vote = signal_vote(kvo, sig);
    out.lines = {std::move(kvo), std::move(sig)};
    return out;
}

IndicatorOutput ind_vwap(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const Series tp = typical_price(in);
    Series vwap = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    double cv = 0, cp = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (i == 0 || in.day[i] != in.day[i - 1]) cv = cp = 0;
        cv += in.volume[i];
        cp += tp[i] * in.volume[i];
        if (!(cv > 0) || in.day[i] == in.day[0]) continue;
        vwap[i] = cp / cv;
        const double c = in.close[i];
        if (std::isnan(vwap[i])) continue;
        out.vote[i] = c > vwap[i] ? 0.5 : c < vwap[i] ? -0.5 : 0.0;
    }
    out.lines.push_back(std::move(vwap));
    return out;
}

IndicatorOutput ind_vwma(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    Series cv(len);
    for (std::size_t i = 0; i < len; ++i) cv[i] = in.close[i] * in.volume[i];
    const Series a = rolling_sum(cv, n), v = rolling_sum(in.volume, n);
    Series line = nan_series(len);
    for (std::size_t i = 0; i < len; ++i)
        if (v[i] > 0) line[i] = a[i] / v[i];
    return ma_output(in.close, std::move(line));
}

IndicatorOutput ind_volume_profile(const IndicatorInput& in) {
    // Above this many bins a histogram per bar would cost more than any chart can show.
    constexpr std::size_t kMaxBins = 100000;
    const std::size_t l = param_len(in, "lookback"), b = param_len(in, "bins"), len = in.size();
    const double va = param_value(in, "value_area") / 100;
    Series poc = nan_series(len), vah = nan_series(len), val = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    if (b <= kMaxBins && l <= len) {
        std::vector<double> bins(b);
        const double bd = static_cast<double>(b);
        auto bin_of = [&](double price, double lo, double w) -> std::size_t {
            const double k = std::floor((price - lo) / w);
            if (!(k >= 0)) return 0;
            return k >= bd - 1 ? b - 1 : static_cast<std::size_t>(k);
        };
        for (std::size_t f = l - 1; f < len; ++f) {
            const std::size_t s = f + 1 - l;
            double hi = kNaN, lo = kNaN;
            for (std::size_t j = s; j <= f; ++j) {
                hi = max_nan(hi, in.high[j]);
                lo = min_nan(lo, in.low[j]);
            }
            if (!(hi > lo)) continue;
            const double w = (hi - lo) / bd;
            std::fill(bins.begin(), bins.end(), 0.0);
            for (std::size_t j = s; j <= f; ++j) {
                const double kh = std::floor((in.high[j] - lo) / w), kl = std::floor((in.low[j] - lo) / w);
                const double khr = kh >= 0 ? kh : 0, klr = kl >= 0 ? kl : 0;
                if (khr < klr) continue;  // high in a lower bin than the low
                const std::size_t hb = bin_of(in.high[j], lo, w), lb = bin_of(in.low[j], lo, w);
                const double share = in.volume[j] / static_cast<double>(hb - lb + 1);
                for (std::size_t k = lb; k <= hb; ++k) bins[k] += share;
            }
            double total = 0;
            for (double v : bins) total += v;
            if (!(total > 0)) continue;
            std::size_t p = 0;
            for (std::size_t k = 1; k < b; ++k)
                if (bins[k] > bins[p]) p = k;
            const double target = va * total;
            double acc = bins[p];
            std::size_t a = p, top = p;
            while (acc < target) {
                if (a == 0 && top >= b - 1) break;
                const double above = top + 1 < b ? bins[top + 1] : -1;
                const double below = a > 0 ? bins[a - 1] : -1;
                if (above >= below) acc += bins[++top];
                else acc += bins[--a];
            }
            poc[f] = lo + w * (static_cast<double>(p) + 0.5);
            vah[f] = lo + w * static_cast<double>(top + 1);
            val[f] = lo + w * static_cast<double>(a);
            const double c = in.close[f];
            out.vote[f] = c > vah[f] ? 0.5 : c < val[f] ? -0.5 : 0.0;
        }
    }
    out.lines = {std::move(poc), std::move(vah), std::move(val)};
    return out;
}

}  // namespace corvane::indicators
