#include "agents/market/technicals.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/json/json.hpp"

namespace corvane::market {
namespace {

// Exponential average of period n over values, one value per index from n-1 (NaN before).
std::vector<double> ema_series(std::span<const double> v, std::size_t n) {
    std::vector<double> out(v.size(), NAN);
    if (n == 0 || v.size() < n) return out;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    double e = sum / static_cast<double>(n);
    out[n - 1] = e;
    const double k = 2.0 / (static_cast<double>(n) + 1.0);
    for (std::size_t i = n; i < v.size(); ++i) {
        e = (1 - k) * e + k * v[i];
        out[i] = e;
    }
    return out;
}

std::optional<double> last_ema(std::span<const double> v, std::size_t n, int digits) {
    if (v.size() < n) return std::nullopt;
    return round_to(ema_series(v, n).back(), digits);
}

std::optional<double> opt(double v) { return v; }

}  // namespace

double round_to(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

std::string_view trend_word(Trend t) {
    switch (t) {
    case Trend::Up: return "up";
    case Trend::Down: return "down";
    case Trend::Range: return "range";
    }
    return "range";
}

std::optional<Timeframe> timeframe_technicals(std::string_view timeframe, std::span<const Bar> bars,
                                              std::uint32_t digits_u) {
    if (bars.empty()) return std::nullopt;
    const int digits = static_cast<int>(std::min<std::uint32_t>(digits_u, 15));
    const std::size_t b = bars.size();
    std::vector<double> c(b), h(b), l(b);
    for (std::size_t i = 0; i < b; ++i) {
        c[i] = bars[i].close;
        h[i] = bars[i].high;
        l[i] = bars[i].low;
    }
    const double C = c[b - 1];
    Timeframe t;
    t.timeframe = std::string(timeframe);
    t.bars = b;
    t.last_time = bars[b - 1].time;
    t.close = C;
    t.ema20 = last_ema(c, 20, digits);
    t.ema50 = last_ema(c, 50, digits);
    t.ema200 = last_ema(c, 200, digits);
    if (t.ema50 && t.ema200) {
        if (*t.ema50 > *t.ema200 && C > *t.ema50) t.trend = Trend::Up;
        else if (*t.ema50 < *t.ema200 && C < *t.ema50) t.trend = Trend::Down;
    }

    // Swings.
    std::vector<double> swing_highs, swing_lows;
    if (b >= 7) {
        for (std::size_t i = 3; i + 3 < b; ++i) {
            bool hi = !std::isnan(h[i]), lo = !std::isnan(l[i]);
            for (std::size_t j = i - 3; j <= i + 3; ++j) {
                if (j == i) continue;
                if (!(h[i] >= h[j])) hi = false;
                if (!(l[i] <= l[j])) lo = false;
            }
            if (hi) swing_highs.push_back(h[i]);
            if (lo) swing_lows.push_back(l[i]);
        }
    }
    for (double v : swing_highs)
        if (v > C) t.resistance.push_back(round_to(v, digits));
    std::sort(t.resistance.begin(), t.resistance.end(), total_less);
    t.resistance.erase(std::unique(t.resistance.begin(), t.resistance.end()), t.resistance.end());
    if (t.resistance.size() > 3) t.resistance.resize(3);
    for (double v : swing_lows)
        if (v < C) t.support.push_back(round_to(v, digits));
    std::sort(t.support.begin(), t.support.end(), [](double a, double x) { return total_less(x, a); });
    t.support.erase(std::unique(t.support.begin(), t.support.end()), t.support.end());
    if (t.support.size() > 3) t.support.resize(3);
    if (swing_highs.size() >= 2 && swing_lows.size() >= 2) {
        const double h1 = swing_highs[swing_highs.size() - 2], h2 = swing_highs.back();
        const double l1 = swing_lows[swing_lows.size() - 2], l2 = swing_lows.back();
        if (h2 > h1 && l2 > l1) t.structure = "higher_highs";
        else if (h2 < h1 && l2 < l1) t.structure = "lower_lows";
    }

    // Bollinger bands and squeeze.
    if (b >= 20) {
        std::vector<double> widths;
        widths.reserve(b - 19);
        double upper = 0, lower = 0;
        for (std::size_t end = 20; end <= b; ++end) {
            double m = 0;
            bool flat = true;
            for (std::size_t i = end - 20; i < end; ++i) {
                m += c[i];
                flat = flat && c[i] == c[end - 20];
            }
            // A flat window has its mean and no spread exactly (a float sum would leave dust).
            m = flat ? c[end - 20] : m / 20;
            double ss = 0;
            if (!flat)
                for (std::size_t i = end - 20; i < end; ++i) ss += (c[i] - m) * (c[i] - m);
            const double s = std::sqrt(ss / 20);
            upper = m + 2 * s;
            lower = m - 2 * s;
            widths.push_back(m == 0 ? 0.0 : (upper - lower) / m * 100);
        }
        t.bb_width_pct = round_to(widths.back(), 2);
        if (upper > lower) t.bb_position = round_to((C - lower) / (upper - lower), 2);
        const std::size_t W = std::min<std::size_t>(widths.size(), 120);
        if (W >= 60) {
            const double latest = widths.back();
            std::size_t below = 0;
            for (std::size_t i = widths.size() - W; i < widths.size(); ++i)
                if (widths[i] < latest) ++below;
            t.squeeze = static_cast<double>(below) / static_cast<double>(W) * 100 <= 20;
        }
    }

    // True ranges, ATR rank, ATR.
    std::vector<double> tr(b, NAN);
    for (std::size_t i = 1; i < b; ++i)
        tr[i] = max_ignoring_nan(h[i] - l[i], max_ignoring_nan(std::fabs(h[i] - c[i - 1]), std::fabs(l[i] - c[i - 1])));
    if (b >= 15) {
        std::vector<double> atr;
        double a = 0;
        for (std::size_t i = 1; i <= 14; ++i) a += tr[i];
        a /= 14;
        atr.push_back(a);
        for (std::size_t i = 15; i < b; ++i) {
            a = (a * 13 + tr[i]) / 14;
            atr.push_back(a);
        }
        const std::size_t W = std::min<std::size_t>(atr.size(), 120);
        std::size_t below = 0;
        for (std::size_t i = atr.size() - W; i < atr.size(); ++i)
            if (atr[i] < atr.back()) ++below;
        t.atr_rank_pct = round_to(static_cast<double>(below) / static_cast<double>(W) * 100, 0);
        if (auto w = atr_wilder(bars, 14)) t.atr14 = round_to(*w, digits);

        // RSI.
        double gain = 0, loss = 0;
        for (std::size_t i = 1; i <= 14; ++i) {
            const double d = c[i] - c[i - 1];
            gain += d > 0 ? d : 0;
            loss += d < 0 ? -d : 0;
        }
        gain /= 14;
        loss /= 14;
        for (std::size_t i = 15; i < b; ++i) {
            const double d = c[i] - c[i - 1];
            gain = (gain * 13 + (d > 0 ? d : 0)) / 14;
            loss = (loss * 13 + (d < 0 ? -d : 0)) / 14;
        }
        t.rsi14 = loss == 0 ? 100.0 : round_to(100 - 100 / (1 + gain / loss), 1);
    }

    // MACD histogram.
    if (b >= 34) {
        auto e12 = ema_series(c, 12), e26 = ema_series(c, 26);
        std::vector<double> macd;
        for (std::size_t i = 25; i < b; ++i) macd.push_back(e12[i] - e26[i]);
        auto signal = ema_series(macd, 9);
        t.macd_hist = round_to(macd.back() - signal.back(), digits + 1);
    }

    if (b >= 2) t.change_1_pct = opt(round_to((C - c[b - 2]) / c[b - 2] * 100, 3));
    if (b >= 6) t.change_5_pct = opt(round_to((C - c[b - 6]) / c[b - 6] * 100, 3));

    // ADX.
    if (b > 28) {
        double s_tr = 0, s_p = 0, s_m = 0;
        std::vector<double> dx;
        for (std::size_t i = 1; i < b; ++i) {
            const double up = h[i] - h[i - 1], down = l[i - 1] - l[i];
            const double p = (up > down && up > 0) ? up : 0;
            const double m = (down > 0 && down > up) ? down : 0;
            if (i <= 14) {
                s_tr += tr[i];
                s_p += p;
                s_m += m;
                if (i < 14) continue;
            } else {
                s_tr = s_tr - s_tr / 14 + tr[i];
                s_p = s_p - s_p / 14 + p;
                s_m = s_m - s_m / 14 + m;
            }
            double x = 0;
            if (s_tr != 0) {
                const double pdi = 100 * s_p / s_tr, mdi = 100 * s_m / s_tr;
                if (pdi + mdi != 0) x = 100 * std::fabs(pdi - mdi) / (pdi + mdi);
            }
            dx.push_back(x);
        }
        if (dx.size() >= 14) {
            double adx = 0;
            for (std::size_t i = 0; i < 14; ++i) adx += dx[i];
            adx /= 14;
            for (std::size_t i = 14; i < dx.size(); ++i) adx = (adx * 13 + dx[i]) / 14;
            t.adx14 = round_to(adx, 1);
        }
    }

    if (b >= 21) {
        double path = 0;
        for (std::size_t i = b - 20; i < b; ++i) path += std::fabs(c[i] - c[i - 1]);
        if (path > 0) t.efficiency = round_to(std::fabs(C - c[b - 21]) / path, 2);
    }

    if (t.atr_rank_pct && *t.atr_rank_pct >= 85) t.regime = "volatile";
    else if (t.squeeze) t.regime = "quiet";
    else if (t.adx14) {
        if (*t.adx14 >= 25 && t.efficiency && *t.efficiency >= 0.3) t.regime = "trending";
        else if (*t.adx14 < 20) t.regime = "ranging";
        else if (t.efficiency && *t.efficiency < 0.2) t.regime = "ranging";
        else t.regime = "mixed";
    } else if (t.efficiency) {
        t.regime = *t.efficiency < 0.2 ? "ranging" : "mixed";
    }
    return t;
}

void write_timeframe(JsonWriter& w, const Timeframe& t) {
    w.begin_object()
        .field("timeframe", t.timeframe)
        .field("bars", static_cast<unsigned long long>(t.bars))
        .field("last_time", t.last_time)
        .field("close", t.close)
        .field("ema20", t.ema20)
        .field("ema50", t.ema50)
        .field("ema200", t.ema200)
        .field("rsi14", t.rsi14)
        .field("atr14", t.atr14)
        .field("macd_hist", t.macd_hist)
        .field("trend", trend_word(t.trend))
        .field("change_1_pct", t.change_1_pct)
        .field("change_5_pct", t.change_5_pct);
    w.key("resistance").begin_array();
    for (double v : t.resistance) w.value(v);
    w.end_array().key("support").begin_array();
    for (double v : t.support) w.value(v);
    w.end_array()
        .field("adx14", t.adx14)
        .field("bb_width_pct", t.bb_width_pct)
        .field("bb_position", t.bb_position)
        .field("squeeze", t.squeeze)
        .field("atr_rank_pct", t.atr_rank_pct)
        .field("structure", t.structure)
        .field("efficiency", t.efficiency)
        .field("regime", t.regime);
    if (!t.panel.empty()) w.key("panel").strings(t.panel);
    if (t.panel_consensus) {
        const auto& p = *t.panel_consensus;
        w.key("panel_consensus")
            .begin_object()
            .field("bullish", p.bullish)
            .field("bearish", p.bearish)
            .field("neutral", p.neutral)
            .field("score", p.score)
            .field("label", p.label)
            .end_object();
    }
    w.end_object();
}

records::TimeframeRead timeframe_read(const Timeframe& t) {
    return records::TimeframeRead{t.timeframe, std::string(trend_word(t.trend)), t.macd_hist, t.structure,
                                  t.rsi14,     t.adx14,                         t.regime};
}

std::string timeframe_json(const Timeframe& t) {
    JsonWriter w;
    write_timeframe(w, t);
    return w.take();
}

}  // namespace corvane::market
