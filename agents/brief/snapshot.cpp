#include "agents/brief/snapshot.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::brief {

namespace {

constexpr std::string_view kNa = "n/a";

std::string shortest(const std::optional<double>& v) { return v ? text::number_text(*v) : std::string(kNa); }
std::string fixed(const std::optional<double>& v, int decimals) {
    return v ? text::number_fixed(*v, decimals) : std::string(kNa);
}
std::string signed_fixed_opt(const std::optional<double>& v, int decimals) {
    return v ? signed_fixed(*v, decimals) : std::string(kNa);
}
std::string signed_int(std::int64_t v) { return fmt::format("{:+}", v); }

std::string range_part(std::string_view label, const Range& r) {
    std::string s = fmt::format("{} high {} low {}", label, text::number_text(r.high), text::number_text(r.low));
    if (r.close) s += fmt::format(" close {}", text::number_text(*r.close));
    return s;
}

std::string timeframe_block(const Timeframe& tf) {
    std::string s = fmt::format("  {} close {} ({} bars to {}) trend {}, structure {}", tf.timeframe,
                                text::number_text(tf.close), tf.bars, tf.last_time, market::trend_word(tf.trend),
                                tf.structure.empty() ? kNa : std::string_view(tf.structure));
    if (tf.squeeze) s += ", volatility squeeze";
    if (!tf.regime.empty()) s += fmt::format(", regime {} (efficiency {})", tf.regime, fixed(tf.efficiency, 2));
    s += fmt::format("\n  EMA20 {} EMA50 {} EMA200 {} | RSI14 {} | ADX14 {} | MACD hist {} | ATR14 {} (rank {}%)",
                     shortest(tf.ema20), shortest(tf.ema50), shortest(tf.ema200), fixed(tf.rsi14, 1),
                     fixed(tf.adx14, 1), tf.macd_hist ? signed_number_text(*tf.macd_hist) : std::string(kNa),
                     shortest(tf.atr14), fixed(tf.atr_rank_pct, 0));
    s += fmt::format("\n  BB width {}% position {} | change 1 bar {}% 5 bars {}% | resistance {} | support {}",
                     fixed(tf.bb_width_pct, 2), fixed(tf.bb_position, 2), signed_fixed_opt(tf.change_1_pct, 2),
                     signed_fixed_opt(tf.change_5_pct, 2), levels_text(tf.resistance), levels_text(tf.support));
    if (!tf.panel.empty()) s += "\n  indicators: " + text::strings_join(tf.panel, "; ");
    if (tf.panel_consensus) {
        // The panel belongs to this timeframe, so its vote is named after it.
        const auto& c = *tf.panel_consensus;
        s += fmt::format("\n  indicator consensus: {} {} ({} bullish, {} bearish, {} neutral)", tf.timeframe,
                         signed_int(std::isfinite(c.score) ? std::llround(c.score) : 0), c.bullish, c.bearish,
                         c.neutral);
    }
    return s;
}

}  // namespace

std::string signed_number_text(double v) {
    if (std::isnan(v)) return text::number_text(v);
    if (v < 0) return text::number_text(v);
    return "+" + text::number_text(v == 0 ? 0.0 : v);
}

std::string signed_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return signed_number_text(v);
    return fmt::format("{:+.{}f}", v == 0 ? 0.0 : v, decimals);
}

std::string levels_text(const std::vector<double>& levels) {
    if (levels.empty()) return "none";
    std::string s;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i) s += ", ";
        s += text::number_text(levels[i]);
    }
    return s;
}

std::string technical_snapshot_text(const SymbolTechnicals& t) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("{} (digits {}): technical score {} {} | daily ATR {}% | realized vol 20d {}%", t.symbol,
                                t.digits, t.score ? signed_int(*t.score) : std::string(kNa), t.score_label,
                                fixed(t.daily_atr_pct, 3), fixed(t.realized_vol_pct, 1)));
    if (t.error) lines.push_back("  data problem: " + *t.error);
    std::vector<std::string> ranges;
    if (t.prev_day) ranges.push_back(range_part("prev day", *t.prev_day));
    if (t.prev_week) ranges.push_back(range_part("prev week", *t.prev_week));
    if (t.expected_range) ranges.push_back(range_part("expected today", *t.expected_range));
    if (!ranges.empty()) lines.push_back("  " + text::strings_join(ranges, " | "));
    if (t.pivots) {
        const auto& p = *t.pivots;
        lines.push_back(fmt::format("  pivots P {} R1 {} R2 {} S1 {} S2 {}", text::number_text(p.p),
                                    text::number_text(p.r1), text::number_text(p.r2), text::number_text(p.s1),
                                    text::number_text(p.s2)));
    }
    for (const auto& tf : t.timeframes) lines.push_back(timeframe_block(tf));
    return text::strings_join(lines, "\n");
}

std::string trend_forecast_text(const TrendForecast& f) {
    std::vector<std::string> parts;
    for (const auto& p : f.parts) parts.push_back(fmt::format("{} {}", p.label, signed_fixed(p.value, 1)));
    return fmt::format("forecast {} (cap \u00b120; {})", signed_fixed(f.combined, 1), text::strings_join(parts, ", "));
}

}  // namespace corvane::brief
