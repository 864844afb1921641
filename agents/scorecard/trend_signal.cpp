#include "agents/scorecard/trend_signal.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/indicators/helpers.hpp"
#include "agents/trend/measures.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

std::optional<TrendSignal> trend_signal(std::span<const market::Bar> bars, const settings::TrendRule& rule) {
    std::size_t longest = 0;
    for (const auto& s : rule.speeds) longest = std::max<std::size_t>(longest, s[1]);
    if (rule.use_12m && longest <= 252) longest = 252;
    const std::size_t needed = std::max<std::size_t>(longest, rule.vol_span) + 20;
    if (bars.size() < needed) return std::nullopt;

    std::vector<double> high, low, close;
    high.reserve(bars.size());
    low.reserve(bars.size());
    close.reserve(bars.size());
    for (const auto& b : bars) {
        high.push_back(b.high);
        low.push_back(b.low);
        close.push_back(b.close);
    }

    TrendSignal out;
    std::vector<trend::Series> series;
    for (const auto& s : rule.speeds) {
        trend::Series f = trend::ewmac_forecast(close, s[0], s[1], rule.vol_span);
        if (!f.empty() && std::isfinite(f.back()))
            out.components.emplace_back(fmt::format("EWMAC {}/{}", s[0], s[1]), text::round_dp(f.back(), 1));
        series.push_back(std::move(f));
    }
    if (rule.use_12m) {
        trend::Series m = trend::twelve_month_sign(close, 252);
        if (!m.empty() && std::isfinite(m.back())) out.components.emplace_back("12-month", m.back());
        series.push_back(std::move(m));
    }
    const trend::Series combined = trend::combine_forecasts(series);
    if (combined.empty() || !std::isfinite(combined.back())) return std::nullopt;
    const double f = combined.back();

    const indicators::Series atr = indicators::wilder(indicators::true_range(high, low, close), 14);
    if (atr.empty() || !std::isfinite(atr.back()) || !(atr.back() > 0)) return std::nullopt;

    out.side = f >= rule.min_forecast ? "BUY" : f <= -rule.min_forecast ? "SELL" : "";
    out.forecast = text::round_dp(f, 2);
    out.atr = atr.back();
    out.close = close.back();
    out.bars = bars.size();
    return out;
}

}  // namespace corvane::scorecard
