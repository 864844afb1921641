// Smart-money group: market structure from confirmed swings (breaks, changes of character,
// structure shifts), fair value gaps, order blocks, liquidity sweeps and the estimated delta.
#include <deque>

#include <fmt/format.h>

#include "agents/indicators/computes.hpp"
#include "agents/indicators/helpers.hpp"
#include "agents/indicators/reading.hpp"

namespace corvane::indicators {
namespace {

struct StructureBreak {
    std::size_t bar;
    int dir;
    double level;
    bool reversal;
    bool has_opposite;
    std::size_t opposite_swing;
};

struct MarketStructure {
    Series trend, swing_high, swing_low;
    std::vector<StructureBreak> breaks;
};

// The lines (trend, swing_high, swing_low) are filled only when asked for; the breaks always.
MarketStructure market_structure(const IndicatorInput& in, std::size_t s, bool with_lines) {
    const std::size_t len = in.size();
    const auto [highs, lows] = swing_points(in.high, in.low, s);
    MarketStructure ms;
    if (with_lines) ms = {nan_series(len), nan_series(len), nan_series(len), {}};
    std::size_t nh = 0, nl = 0, h = 0, l = 0;
    bool have_h = false, have_l = false, open_h = false, open_l = false;
    int t = 0;
    for (std::size_t k = 0; k < len; ++k) {
        while (nh < highs.size() && highs[nh] + s <= k) {
            h = highs[nh++];
            have_h = open_h = true;
        }
        while (nl < lows.size() && lows[nl] + s <= k) {
            l = lows[nl++];
            have_l = open_l = true;
        }
        if (open_h && in.close[k] > in.high[h]) {
            ms.breaks.push_back({k, 1, in.high[h], t < 0, have_l, l});
            t = 1;
            open_h = false;
        }
        if (open_l && in.close[k] < in.low[l]) {
            ms.breaks.push_back({k, -1, in.low[l], t > 0, have_h, h});
            t = -1;
            open_l = false;
        }
        if (!with_lines) continue;
        if (have_h || have_l) ms.trend[k] = t;
        if (have_h) ms.swing_high[k] = in.high[h];
        if (have_l) ms.swing_low[k] = in.low[l];
    }
    return ms;
}

struct Zone {
    double top, bottom;
    int dir;
    std::size_t made;
};

// Lines and vote of the zones active at each bar, written bar by bar while the caller walks the
// bars (the zones active at bar i are the list, oldest first, at the time write(i) is called).
class ZoneOutput {
public:
    explicit ZoneOutput(const IndicatorInput& in)
        : in_(in),
          vote_(in.size(), 0.0),
          bt_(nan_series(in.size())),
          bb_(nan_series(in.size())),
          st_(nan_series(in.size())),
          sb_(nan_series(in.size())) {}

    template <class Zones>
    void write(std::size_t i, const Zones& zones) {
        for (const auto& z : zones) {
            if (z.dir > 0) bt_[i] = z.top, bb_[i] = z.bottom;
            else st_[i] = z.top, sb_[i] = z.bottom;
            if (!(in_.low[i] <= z.top && in_.high[i] >= z.bottom)) continue;
            if (z.dir > 0 && in_.close[i] >= z.bottom) vote_[i] = 1;
            else if (z.dir < 0 && in_.close[i] <= z.top) vote_[i] = -1;
        }
    }

    void finish(IndicatorOutput& out) {
        out.vote = std::move(vote_);
        out.lines = {std::move(bt_), std::move(bb_), std::move(st_), std::move(sb_)};
    }

private:
    const IndicatorInput& in_;
    Series vote_, bt_, bb_, st_, sb_;
};

const char* dir_word(int dir) { return dir > 0 ? "up" : "down"; }

Series atr14(const IndicatorInput& in) { return wilder(true_range(in.high, in.low, in.close), 14); }

}  // namespace

IndicatorOutput ind_bos(const IndicatorInput& in) {
    const std::size_t s = param_len(in, "swing");
    MarketStructure ms = market_structure(in, s, true);
    IndicatorOutput out;
    out.vote = ms.trend;
    for (std::size_t i = 0; i < out.vote.size(); ++i)
        if (i / 2 >= s && i - 2 * s > 0 && std::isnan(out.vote[i])) out.vote[i] = 0;
    for (const StructureBreak& b : ms.breaks)
        if (!b.reversal)
            out.notes.push_back(
                {b.bar, number_text(b.dir > 0 ? "break of structure up through " : "break of structure down through ", b.level)});
    out.lines = {std::move(ms.trend), std::move(ms.swing_high), std::move(ms.swing_low)};
    return out;
}

IndicatorOutput ind_choch(const IndicatorInput& in) {
    const std::size_t s = param_len(in, "swing");
    const MarketStructure ms = market_structure(in, s, false);
    std::vector<HeldEvent> events;
    IndicatorOutput out;
    for (const StructureBreak& b : ms.breaks) {
        if (!b.reversal) continue;
        events.push_back({b.bar, static_cast<double>(b.dir)});
        out.notes.push_back(
            {b.bar, number_text(b.dir > 0 ? "change of character up through " : "change of character down through ", b.level)});
    }
    const std::size_t warm = s > (SIZE_MAX - 1) / 2 ? SIZE_MAX : 2 * s + 1;
    out.vote = hold_events(in.size(), param_len(in, "hold"), warm, events);
    out.lines.push_back(out.vote);
    return out;
}

IndicatorOutput ind_mss(const IndicatorInput& in) {
    const MarketStructure ms = market_structure(in, param_len(in, "swing"), false);
    const double d = param_value(in, "displacement");
    const Series atr = atr14(in);
    std::vector<HeldEvent> events;
    IndicatorOutput out;
    for (const StructureBreak& b : ms.breaks) {
        if (!b.reversal || !finite(atr[b.bar])) continue;
        if (!(std::fabs(in.close[b.bar] - in.open[b.bar]) >= d * atr[b.bar])) continue;
        events.push_back({b.bar, static_cast<double>(b.dir)});
        out.notes.push_back({b.bar, fmt::format("market structure shift {} with displacement", dir_word(b.dir))});
    }
    out.vote = hold_events(in.size(), param_len(in, "hold"), 15, events);
    out.lines.push_back(out.vote);
    return out;
}

IndicatorOutput ind_fvg(const IndicatorInput& in) {
    const std::size_t len = in.size(), max_age = param_len(in, "max_age");
    const double m = param_value(in, "min_size");
    const Series atr = atr14(in);
    ZoneOutput zones(in);
    std::deque<Zone> active;
    IndicatorOutput out;
    for (std::size_t j = 0; j < len; ++j) {
        std::erase_if(active, [&](const Zone& z) {
            return j - z.made > max_age || (z.dir > 0 && in.close[j] < z.bottom) || (z.dir < 0 && in.close[j] > z.top);
        });
        zones.write(j, active);
        if (j >= 2 && finite(atr[j])) {
            const double lo = in.low[j], hi2 = in.high[j - 2], hi = in.high[j], lo2 = in.low[j - 2];
            if (lo > hi2 && lo - hi2 >= m * atr[j]) {
                active.push_back({lo, hi2, 1, j});
                out.notes.push_back({j, range_text("bullish fair value gap ", hi2, lo)});
            } else if (hi < lo2 && lo2 - hi >= m * atr[j]) {
                active.push_back({lo2, hi, -1, j});
                out.notes.push_back({j, range_text("bearish fair value gap ", hi, lo2)});
            }
        }
        if (active.size() > 12) active.pop_front();
    }
    zones.finish(out);
    for (std::size_t i = 0; i < std::min<std::size_t>(16, len); ++i) out.vote[i] = kNaN;
    return out;
}

IndicatorOutput ind_order_blocks(const IndicatorInput& in) {
    const std::size_t len = in.size(), max_age = param_len(in, "max_age");
    const MarketStructure ms = market_structure(in, param_len(in, "swing"), false);
    ZoneOutput zones(in);
    std::deque<Zone> active;
    IndicatorOutput out;
    std::size_t next = 0;
    for (std::size_t m = 0; m < len; ++m) {
        std::erase_if(active, [&](const Zone& z) {
            return m - z.made > max_age || (z.dir > 0 && in.close[m] < z.bottom) || (z.dir < 0 && in.close[m] > z.top);
        });
        zones.write(m, active);
        for (; next < ms.breaks.size() && ms.breaks[next].bar == m; ++next) {
            const StructureBreak& b = ms.breaks[next];
            const std::size_t start = b.has_opposite ? b.opposite_swing : (b.bar > 20 ? b.bar - 20 : 0);
            if (start >= b.bar) continue;
            for (std::size_t c = b.bar; c-- > start;) {
                const bool opposite = b.dir > 0 ? in.close[c] < in.open[c] : in.close[c] > in.open[c];
                if (!opposite) continue;
                active.push_back({in.high[c], in.low[c], b.dir, m});
                out.notes.push_back({m, range_text(b.dir > 0 ? "bullish order block " : "bearish order block ", in.low[c], in.high[c])});
                break;
            }
        }
        if (active.size() > 8) active.pop_front();
    }
    zones.finish(out);
    return out;
}

IndicatorOutput ind_liquidity_sweep(const IndicatorInput& in) {
    const std::size_t s = param_len(in, "swing"), w = param_len(in, "lookback"), len = in.size();
    const auto [highs, lows] = swing_points(in.high, in.low, s);
    struct Level {
        double price;
        std::size_t index;
    };
    std::vector<Level> hp, lp;
    std::vector<HeldEvent> events;
    IndicatorOutput out;
    std::size_t nh = 0, nl = 0;
    for (std::size_t k = 0; k < len; ++k) {
        for (; nh < highs.size() && highs[nh] + s <= k; ++nh) hp.push_back({in.high[highs[nh]], highs[nh]});
        for (; nl < lows.size() && lows[nl] + s <= k; ++nl) lp.push_back({in.low[lows[nl]], lows[nl]});
        std::erase_if(hp, [&](const Level& l) { return k - l.index > w; });
        std::erase_if(lp, [&](const Level& l) { return k - l.index > w; });
        bool swept = false;
        for (auto it = hp.begin(); it != hp.end(); ++it) {
            if (it->price < in.high[k] && in.close[k] < it->price) {
                events.push_back({k, -1});
                out.notes.push_back({k, number_text("liquidity sweep above ", it->price, " (rejected)")});
                hp.erase(it);
                swept = true;
                break;
            }
        }
        if (!swept) {
            for (auto it = lp.begin(); it != lp.end(); ++it) {
                if (in.low[k] < it->price && in.close[k] > it->price) {
                    events.push_back({k, 1});
                    out.notes.push_back(
                        {k, number_text("liquidity sweep below ", it->price, " (rejected)")});
                    lp.erase(it);
                    break;
                }
            }
        }
        std::erase_if(hp, [&](const Level& l) { return l.price < in.close[k]; });
        std::erase_if(lp, [&](const Level& l) { return l.price > in.close[k]; });
    }
    const std::size_t warm = s > (SIZE_MAX - 1) / 2 ? SIZE_MAX : 2 * s + 1;
    out.vote = hold_events(len, param_len(in, "hold"), warm, events);
    out.lines.push_back(out.vote);
    return out;
}

IndicatorOutput ind_est_delta(const IndicatorInput& in) {
    const std::size_t len = in.size();
    Series cum(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double r = in.high[i] - in.low[i];
        const double f = r > 0 ? ((in.close[i] - in.low[i]) - (in.high[i] - in.close[i])) / r : 0.0;
        cum[i] = (i ? cum[i - 1] : 0.0) + f * in.volume[i];
    }
    Series sig = ema(cum, param_len(in, "signal"));
    IndicatorOutput out;
    out.vote = signal_vote(cum, sig);
    out.lines = {std::move(cum), std::move(sig)};
    return out;
}

}  // namespace corvane::indicators
