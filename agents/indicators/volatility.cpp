// Volatility group: Bollinger bands and width, Keltner, ATR, Donchian, deviation, Chaikin
// volatility, historical volatility and the volatility stop.
#include <fmt/format.h>

#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"

namespace corvane::indicators {
namespace {

struct Bands {
    Series mid, upper, lower;
};

Bands bollinger_bands(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period");
    const double mult = param_value(in, "mult");
    Bands b{sma(in.close, n), {}, {}};
    const Series sd = stdev_series(in.close, n);
    b.upper.resize(sd.size());
    b.lower.resize(sd.size());
    for (std::size_t i = 0; i < sd.size(); ++i) {
        b.upper[i] = b.mid[i] + mult * sd[i];
        b.lower[i] = b.mid[i] - mult * sd[i];
    }
    return b;
}

Series per_close(const Series& x, const Series& close) {
    Series out = nan_series(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        if (close[i] != 0) out[i] = x[i] / close[i] * 100;
    return out;
}

double periods_per_year(const IndicatorInput& in) {
    std::vector<std::int64_t> times;
    const std::size_t m = std::min<std::size_t>(in.bars.size(), 200);
    for (std::size_t i = 0; i < m; ++i) {
        std::string t = in.bars[i].time;
        for (char& c : t) {
            if (c == 'T') c = ' ';
            else if (c == '-') c = '.';
        }
        if (auto s = market::parse_mt_time(t)) times.push_back(*s);
    }
    std::vector<std::int64_t> diffs;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 0) diffs.push_back(times[i] - times[i - 1]);
    if (diffs.empty()) return 252;
    std::sort(diffs.begin(), diffs.end());
    const double s = static_cast<double>(diffs[diffs.size() / 2]);
    return std::max(86400 / s, 1.0) * 252;
}

}  // namespace

IndicatorOutput ind_bollinger(const IndicatorInput& in) {
    Bands b = bollinger_bands(in);
    const std::size_t len = in.size();
    Series pb = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (b.upper[i] > b.lower[i]) pb[i] = (in.close[i] - b.lower[i]) / (b.upper[i] - b.lower[i]);
        if (std::isnan(b.upper[i])) continue;
        out.vote[i] = in.close[i] <= b.lower[i] ? 1.0 : in.close[i] >= b.upper[i] ? -1.0 : 0.0;
    }
    out.lines = {std::move(b.mid), std::move(b.upper), std::move(b.lower), std::move(pb)};
    return out;
}

IndicatorOutput ind_bb_width(const IndicatorInput& in) {
    const Bands b = bollinger_bands(in);
    const std::size_t len = in.size();
    Series w = nan_series(len);
    for (std::size_t i = 0; i < len; ++i)
        if (b.mid[i] != 0) w[i] = (b.upper[i] - b.lower[i]) / b.mid[i] * 100;
    Series rank = percentile_rank(w, param_len(in, "lookback"));
    IndicatorOutput out;
    for (std::size_t i = 1; i < len; ++i)
        if (rank[i] <= 10 && !(rank[i - 1] <= 10))
            out.notes.push_back({i, "squeeze: bands at their narrowest, a breakout often follows"});
    out.vote = context_vote(w);
    out.lines = {std::move(w), std::move(rank)};
    return out;
}

IndicatorOutput ind_keltner(const IndicatorInput& in) {
    const double mult = param_value(in, "mult");
    Series mid = ema(in.close, param_len(in, "period"));
    const Series atr = wilder(true_range(in.high, in.low, in.close), param_len(in, "atr"));
    const std::size_t len = in.size();
    Series up(len), lo(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        up[i] = mid[i] + mult * atr[i];
        lo[i] = mid[i] - mult * atr[i];
        if (std::isnan(up[i])) continue;
        out.vote[i] = in.close[i] > up[i] ? 1.0 : in.close[i] < lo[i] ? -1.0 : 0.0;
    }
    out.lines = {std::move(mid), std::move(up), std::move(lo)};
    return out;
}

IndicatorOutput ind_atr(const IndicatorInput& in) {
    Series atr = wilder(true_range(in.high, in.low, in.close), param_len(in, "period"));
    Series pct = per_close(atr, in.close);
    Series rank = percentile_rank(atr, param_len(in, "lookback"));
    IndicatorOutput out;
    out.vote = context_vote(atr);
    out.lines = {std::move(atr), std::move(pct), std::move(rank)};
    return out;
}

IndicatorOutput ind_donchian(const IndicatorInput& in) {
    const std::size_t n = param_len(in, "period"), len = in.size();
    const Series hh = rolling_max(in.high, n), ll = rolling_min(in.low, n);
    Series up = nan_series(len), lo = nan_series(len), mid = nan_series(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    double state = 0;
    for (std::size_t i = 1; i < len; ++i) {
        up[i] = hh[i - 1];
        lo[i] = ll[i - 1];
        mid[i] = (up[i] + lo[i]) * 0.5;
        if (std::isnan(up[i])) continue;
        if (in.close[i] > up[i]) {
            if (state <= 0) out.notes.push_back({i, fmt::format("broke above the {}-bar high", n)});
            state = 1;
        } else if (in.close[i] < lo[i]) {
            if (state >= 0) out.notes.push_back({i, fmt::format("broke below the {}-bar low", n)});
            state = -1;
        }
        out.vote[i] = state;
    }
    out.lines = {std::move(up), std::move(lo), std::move(mid)};
    return out;
}

IndicatorOutput ind_stdev(const IndicatorInput& in) {
    Series sd = stdev_series(in.close, param_len(in, "period"));
    Series pct = per_close(sd, in.close);
    IndicatorOutput out;
    out.vote = context_vote(sd);
    out.lines = {std::move(sd), std::move(pct)};
    return out;
}

IndicatorOutput ind_chaikin_vol(const IndicatorInput& in) {
    Series range(in.size());
    for (std::size_t i = 0; i < range.size(); ++i) range[i] = in.high[i] - in.low[i];
    Series cv = pct_change(ema(range, param_len(in, "period")), param_len(in, "change"));
    IndicatorOutput out;
    out.vote = context_vote(cv);
    out.lines.push_back(std::move(cv));
    return out;
}

IndicatorOutput ind_hv(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series r = nan_series(len);
    for (std::size_t i = 1; i < len; ++i)
        if (in.close[i - 1] > 0) r[i] = std::log(in.close[i] / in.close[i - 1]);
    Series hv = stdev_series(r, param_len(in, "period"));
    const double scale = std::sqrt(periods_per_year(in)) * 100;
    for (double& v : hv) v *= scale;
    Series rank = percentile_rank(hv, param_len(in, "lookback"));
    IndicatorOutput out;
    out.vote = context_vote(hv);
    out.lines = {std::move(hv), std::move(rank)};
    return out;
}

IndicatorOutput ind_vol_stop(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const double mult = param_value(in, "mult");
    const Series atr = wilder(true_range(in.high, in.low, in.close), param_len(in, "period"));
    Series stop_line = nan_series(len), dir_line = nan_series(len);
    IndicatorOutput out;
    double dir = 0, stop = 0, best = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (std::isnan(atr[i])) continue;
        const double k = mult * atr[i], c = in.close[i];
        if (dir == 0) {
            stop = c - k;
            dir = 1;
            best = c;
        } else if (dir > 0) {
            best = std::max(best, c);
            stop = std::max(stop, best - k);
            if (c < stop) {
                out.notes.push_back({i, "volatility stop hit: turned bearish"});
                stop = c + k;
                dir = -1;
                best = c;
            }
        } else {
            best = std::min(best, c);
            stop = std::min(stop, best + k);
            if (c > stop) {
                out.notes.push_back({i, "volatility stop hit: turned bullish"});
                stop = c - k;
                dir = 1;
                best = c;
            }
        }
        stop_line[i] = stop;
        dir_line[i] = dir;
    }
    out.vote = dir_line;
    out.lines = {std::move(stop_line), std::move(dir_line)};
    return out;
}

}  // namespace corvane::indicators
