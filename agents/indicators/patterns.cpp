// Price-action group: six candle patterns in one frame, Heikin Ashi and the Renko trend.
#include <optional>

#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"

namespace corvane::indicators {
namespace {

double body(const IndicatorInput& in, std::size_t i) { return std::fabs(in.close[i] - in.open[i]); }
double range(const IndicatorInput& in, std::size_t i) { return in.high[i] - in.low[i]; }
double upper_wick(const IndicatorInput& in, std::size_t i) { return in.high[i] - std::max(in.open[i], in.close[i]); }
double lower_wick(const IndicatorInput& in, std::size_t i) { return std::min(in.open[i], in.close[i]) - in.low[i]; }
bool bullish(const IndicatorInput& in, std::size_t i) { return in.close[i] > in.open[i]; }
bool bearish(const IndicatorInput& in, std::size_t i) { return in.close[i] < in.open[i]; }

struct Found {
    double dir;
    const char* note;
};
// `detect(in, i)` gives the pattern found at bar i, if any.
template <class Detect>
IndicatorOutput pattern_frame(const IndicatorInput& in, Detect detect) {
    const std::size_t len = in.size(), h = param_len(in, "hold");
    Series bodies(len);
    for (std::size_t i = 0; i < len; ++i) bodies[i] = body(in, i);
    const Series avg = sma(bodies, 20);
    IndicatorOutput out;
    out.vote = nan_series(len);
    bool any = false;
    std::size_t last = 0;
    double dir = 0;
    for (std::size_t i = 20; i < len; ++i) {
        if (!finite(avg[i])) continue;
        if (auto f = detect(in, i)) {
            out.notes.push_back({i, f->note});
            any = true;
            last = i;
            dir = f->dir;
            out.vote[i] = dir;
        } else {
            out.vote[i] = any && i - last < h ? dir : 0.0;
        }
    }
    out.lines.push_back(out.vote);
    return out;
}

bool hammer_shape(const IndicatorInput& in, std::size_t i, bool hammer) {
    const double b = std::max(body(in, i), 0.05 * range(in, i));
    return hammer ? lower_wick(in, i) >= 2 * b && upper_wick(in, i) <= b
                  : upper_wick(in, i) >= 2 * b && lower_wick(in, i) <= b;
}

bool star_pattern(const IndicatorInput& in, std::size_t i, bool bull) {
    const std::size_t f = i - 2, m = i - 1;
    if (!(body(in, f) >= 0.6 * std::max(range(in, f), 1e-12))) return false;
    const double midpoint = (in.open[f] + in.close[f]) / 2;
    if (bull)
        return bearish(in, f) && body(in, m) <= 0.35 * body(in, f) && bullish(in, i) && in.close[i] > midpoint;
    return bullish(in, f) && body(in, m) <= 0.35 * body(in, f) && bearish(in, i) && in.close[i] < midpoint;
}

}  // namespace

IndicatorOutput ind_doji(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        if (range(x, i) > 0 && body(x, i) <= 0.1 * range(x, i)) return Found{1, "doji: indecision"};
        return std::nullopt;
    });
}

IndicatorOutput ind_hammer(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        if (hammer_shape(x, i, true) && x.close[i - 1] - x.close[i - 6] < 0) return Found{1, "hammer after a decline"};
        return std::nullopt;
    });
}

IndicatorOutput ind_shooting_star(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        if (hammer_shape(x, i, false) && x.close[i - 1] - x.close[i - 6] > 0)
            return Found{-1, "shooting star after a rise"};
        return std::nullopt;
    });
}

IndicatorOutput ind_engulfing(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        const std::size_t p = i - 1;
        if (!(body(x, i) > body(x, p))) return std::nullopt;
        if (bearish(x, p) && bullish(x, i) && x.close[i] >= x.open[p] && x.open[i] <= x.close[p])
            return Found{1, "bullish engulfing"};
        if (bullish(x, p) && bearish(x, i) && x.close[i] <= x.open[p] && x.open[i] >= x.close[p])
            return Found{-1, "bearish engulfing"};
        return std::nullopt;
    });
}

IndicatorOutput ind_morning_star(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        if (star_pattern(x, i, true)) return Found{1, "morning star"};
        return std::nullopt;
    });
}

IndicatorOutput ind_evening_star(const IndicatorInput& in) {
    return pattern_frame(in, [](const IndicatorInput& x, std::size_t i) -> std::optional<Found> {
        if (star_pattern(x, i, false)) return Found{-1, "evening star"};
        return std::nullopt;
    });
}

IndicatorOutput ind_heikin_ashi(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series ho(len), hc(len);
    IndicatorOutput out;
    out.vote = nan_series(len);
    for (std::size_t i = 0; i < len; ++i) {
        hc[i] = (in.open[i] + in.high[i] + in.low[i] + in.close[i]) / 4;
        ho[i] = i == 0 ? (in.open[0] + in.close[0]) / 2 : (ho[i - 1] + hc[i - 1]) / 2;
        if (i < 10) continue;
        const double hh = std::max({in.high[i], ho[i], hc[i]}), hl = std::min({in.low[i], ho[i], hc[i]});
        const double tol = 0.02 * (hh - hl);
        if (hc[i] > ho[i]) out.vote[i] = std::min(ho[i], hc[i]) - hl <= tol ? 1.0 : 0.5;
        else if (hc[i] < ho[i]) out.vote[i] = hh - std::max(ho[i], hc[i]) <= tol ? -1.0 : -0.5;
        else if (!std::isnan(hc[i]) && !std::isnan(ho[i])) out.vote[i] = 0;
    }
    out.lines = {std::move(ho), std::move(hc)};
    return out;
}

IndicatorOutput ind_renko(const IndicatorInput& in) {
    const std::size_t len = in.size();
    const double k = param_value(in, "mult");
    const Series atr = wilder(true_range(in.high, in.low, in.close), param_len(in, "period"));
    Series brick = nan_series(len), direction = nan_series(len);
    IndicatorOutput out;
    bool set = false;
    double top = 0, bottom = 0, dir = 0;
    // Brick by brick; a close many boxes away jumps by whole boxes after the first thousand, and
    // a box too small to move the edge ends the walk, so a far close never loops without end.
    auto walk = [](double& lead, double& trail, double box, double c, bool up) {
        std::size_t count = 0;
        while (up ? c >= lead + box : c <= lead - box) {
            double next = up ? lead + box : lead - box;
            if (next == lead) break;
            if (++count > 1000) {
                const double s = std::floor((up ? c - lead : lead - c) / box) - 1;
                if (s > 1) next = up ? lead + s * box : lead - s * box;
            }
            trail = up ? next - box : next + box;
            if (count <= 1000) trail = lead;
            lead = next;
        }
    };
    for (std::size_t i = 0; i < len; ++i) {
        if (!finite(atr[i])) continue;
        const double box = k * atr[i];
        if (!(box > 0)) {
            direction[i] = dir;
            continue;
        }
        const double c = in.close[i];
        if (!set) {
            top = bottom = c;
            set = true;
        }
        double nd = dir;
        if (c >= top + box) {
            walk(top, bottom, box, c, true);
            nd = 1;
        } else if (c <= bottom - box) {
            walk(bottom, top, box, c, false);
            nd = -1;
        }
        if (dir != 0 && nd != dir) out.notes.push_back({i, nd > 0 ? "Renko turned up" : "Renko turned down"});
        if (nd == 0) {
            direction[i] = 0;
            continue;
        }
        brick[i] = nd > 0 ? top : bottom;
        direction[i] = nd;
        dir = nd;
    }
    out.vote = direction;
    out.lines = {std::move(brick), std::move(direction)};
    return out;
}

}  // namespace corvane::indicators
