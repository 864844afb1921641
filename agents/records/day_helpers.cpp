#include "agents/records/day_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::records {
namespace {

double timeframe_weight(const std::string& tf) {
    if (tf == "D1") return 3;
    if (tf == "H4") return 2;
    return 1;
}

// +1 for a positive value or +0, -1 for a negative value or -0, NaN for NaN.
double signum(double v) {
    if (std::isnan(v)) return v;
    return std::signbit(v) ? -1.0 : 1.0;
}

}  // namespace

std::string_view technical_score_label(std::int32_t score) {
    if (score >= 50) return "strong bullish";
    if (score >= 20) return "bullish";
    if (score > -20) return "neutral";
    if (score > -50) return "bearish";
    return "strong bearish";
}

std::optional<TechnicalScore> technical_score(const std::vector<TimeframeRead>& reads) {
    if (reads.empty()) return std::nullopt;
    double num = 0, den = 0;
    for (const auto& r : reads) {
        const double weight = timeframe_weight(r.timeframe);
        const bool ranging = r.regime == "ranging";
        double trend = r.trend == "up" ? 1.0 : r.trend == "down" ? -1.0 : 0.0;
        trend *= ranging ? 1.2 : 2.0;
        const double macd = r.macd_hist ? signum(*r.macd_hist) : 0.0;
        const double structure = r.structure == "higher_highs" ? 1.0 : r.structure == "lower_lows" ? -1.0 : 0.0;
        double rsi = 0;
        if (r.rsi14) {
            if (*r.rsi14 >= 70) rsi = -0.5;
            else if (*r.rsi14 <= 30) rsi = 0.5;
        }
        if (ranging) rsi *= 2;
        double strength = 1.0;
        if (r.adx14) strength = std::isnan(*r.adx14) ? *r.adx14 : std::clamp(*r.adx14 / 25.0, 0.5, 1.5);
        num += strength * (trend + macd + structure + rsi) * weight;
        den += 1.5 * 4.0 * weight;
    }
    double score = std::round(num / den * 100.0);
    std::int32_t value = 0;
    if (!std::isnan(score)) value = static_cast<std::int32_t>(std::clamp(score, -100.0, 100.0));
    return TechnicalScore{value, std::string(technical_score_label(value))};
}

std::vector<std::chrono::year_month_day> clock_change_days(std::int32_t y) {
    using namespace std::chrono;
    std::vector<year_month_day> out;
    if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return out;
    const year yr{y};
    auto nth_sunday = [&](month m, unsigned n) -> std::optional<year_month_day> {
        year_month_day d{sys_days{year_month_weekday{yr, m, weekday_indexed{Sunday, n}}}};
        if (!d.ok()) return std::nullopt;
        return d;
    };
    auto last_sunday = [&](month m) -> std::optional<year_month_day> {
        year_month_day d{sys_days{year_month_weekday_last{yr, m, weekday_last{Sunday}}}};
        if (!d.ok()) return std::nullopt;
        return d;
    };
    for (auto d : {nth_sunday(March, 2), nth_sunday(November, 1), last_sunday(March), last_sunday(October)})
        if (d && d->year() == yr) out.push_back(*d);
    return out;
}

DayTradeFilter trade_filter_for_day(const std::string& day) { return DayTradeFilter{"custom", day, day}; }

}  // namespace corvane::records
