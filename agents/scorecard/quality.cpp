#include "agents/scorecard/quality.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/instruments/instruments.hpp"
#include "agents/scorecard/texts.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

QualityPart charts_part(const QualityInput& in, int sign) {
    QualityPart p{{}, "charts agree", 8, 25};
    if (!in.technical_score) {
        p.text = "Technical score unavailable.";
        return p;
    }
    const std::int64_t score = *in.technical_score;
    const std::int64_t s = sign * score;
    p.points = s >= 50 ? 25 : s >= 35 ? 20 : s >= 20 ? 15 : s > -20 ? 6 : 0;
    if (s >= 20)
        p.text = fmt::format("The charts agree (score {}, {}).", signed_int(score), in.charts_note);
    else if (s <= -20)
        p.text = fmt::format("The charts point the other way (score {}, {}).", signed_int(score), in.charts_note);
    else
        p.text = fmt::format("The charts are neutral (score {}): no technical backing.", signed_int(score));
    return p;
}

QualityPart regime_part(const QualityInput& in) {
    QualityPart p{{}, "regime", 7, 15};
    const std::string& r = in.regime;
    if (r == "trending") {
        p.points = 15;
        p.text = "Daily regime: trending, which suits a trade with the trend.";
    } else if (r == "mixed") {
        p.points = 9;
        p.text = "Daily regime: mixed (no clean trend yet).";
    } else if (r == "quiet") {
        p.points = 8;
        p.text = "Daily regime: a volatility squeeze; a break is due but its direction isn't known.";
    } else if (r == "ranging") {
        p.points = 5;
        p.text = "Daily regime: ranging; trend signals mislead here, levels matter more.";
    } else if (r == "volatile") {
        p.points = 0;
        const std::string top = in.atr_percentile && std::isfinite(*in.atr_percentile)
                                    ? fixed(100.0 - text::round_dp(*in.atr_percentile, 0), 0)
                                    : std::string("15");
        p.text = fmt::format("Daily regime: volatile (ATR in its top {}%); stops get hit by noise.", top);
    } else {
        p.text = "Daily regime unknown.";
    }
    return p;
}

QualityPart edge_part(const QualityInput& in, int sign) {
    QualityPart p{{}, "measured edge", 6, 20};
    if (!in.edge_cases) {
        p.text = "No measured history for this score band yet (Markets \u2192 outlook).";
        return p;
    }
    const std::uint64_t cases = *in.edge_cases;
    if (cases < 30) {
        p.text = fmt::format("The measured edge rests on only {} past cases: thin.", cases);
        return p;
    }
    const double e = sign * (in.edge_up_pct - in.edge_base_pct);
    p.points = e >= 8 ? 20 : e >= 4 ? 15 : e >= 1 ? 10 : e > -3 ? 5 : 0;
    // Wilson score interval at one-sided 95%.
    const double n = static_cast<double>(cases);
    const double pr = std::clamp(in.edge_up_pct / 100.0, 0.0, 1.0);
    constexpr double z = 1.6448536269514722;
    constexpr double z2 = 2.705543454095413;
    const double centre = pr + z2 / (2 * n);
    const double half = z * std::sqrt(pr * (1 - pr) / n + z2 / (4 * n * n));
    const double divisor = 1 + z2 / n;
    bool clear;
    if (sign > 0)
        clear = text::round_dp(std::max((centre - half) / divisor, 0.0) * 100.0, 1) > in.edge_base_pct;
    else
        clear = text::round_dp(std::min((centre + half) / divisor, 1.0) * 100.0, 1) < in.edge_base_pct;
    std::string note;
    if (!clear) {
        p.points = std::min<std::uint32_t>(p.points, 10);
        if (e >= 1) note = " Not clear of luck at 95% yet, so it earns at most 10.";
    }
    const double up = sign > 0 ? in.edge_up_pct : 100.0 - in.edge_up_pct;
    const double base = sign > 0 ? in.edge_base_pct : 100.0 - in.edge_base_pct;
    p.text = fmt::format(
        "After this score band, price went this way {}% of {} independent cases on this symbol's history (base rate "
        "{}%): edge {} points.{}",
        fixed(up, 0), cases, fixed(base, 0), signed_fixed(e, 0), note);
    return p;
}

QualityPart news_part(const QualityInput& in, int sign) {
    QualityPart p{{}, "news", 8, 15};
    if (!in.news_tilt) {
        p.text = "No analyzed news for this symbol in the last day.";
        return p;
    }
    const std::int64_t tilt = *in.news_tilt;
    const std::int64_t l = sign * tilt;
    const std::int64_t base = l >= 40 ? 15 : l >= 10 ? 11 : l > -10 ? 8 : l > -40 ? 3 : 0;
    std::int64_t points = base;
    std::string note;
    if (l >= 10) {
        if (in.news_items < 2) {
            points = 8;
            note = fmt::format("; one item is too little to count for it (at least {})", 2);
        } else {
            double w = 0.5;
            if (!in.news_calls) {
                note = "; counted at half: the news calls' record isn't measured yet";
            } else if (*in.news_calls < 30) {
                note = fmt::format("; counted at half: only {} news calls measured so far", *in.news_calls);
            } else {
                if (std::isfinite(in.news_accuracy)) w = std::clamp((in.news_accuracy - 0.5) / 0.1, 0.0, 1.0);
                note = fmt::format("; counted at {}% because analyzed news called the direction right {}% of {} times",
                                   fixed(w * 100.0, 0), fixed(in.news_accuracy * 100.0, 0), *in.news_calls);
            }
            points = 8 + static_cast<std::int64_t>(std::round(w * static_cast<double>(base - 8)));
        }
    }
    const std::string suffix = l < -10 ? ": the news leans against this trade" : "";
    const char* label = tilt > 0 ? "bullish" : tilt == 0 ? "mixed" : "bearish";
    p.points = static_cast<std::uint32_t>(points);
    p.text = fmt::format("News tilt {} ({}, {} item(s) in the last day){}{}.", signed_int(tilt), label, in.news_items,
                         suffix, note);
    return p;
}

QualityPart reward_part(const QualityInput& in) {
    QualityPart p{{}, "reward", 0, 10};
    if (in.stop_points < 1) {
        p.text = "No stop distance.";
        return p;
    }
    if (in.target_points < 1) {
        p.points = 5;
        p.text = "No target: the reward isn't defined (fine for a trailed trade).";
        return p;
    }
    const double stop = static_cast<double>(in.stop_points);
    const double target = static_cast<double>(in.target_points);
    const double ratio = target / stop;
    double counted = ratio;
    std::string note;
    if (in.daily_atr_points && std::isfinite(*in.daily_atr_points) && *in.daily_atr_points > 0) {
        const double days =
            in.hold_hours >= 1 ? std::clamp(static_cast<double>(in.hold_hours) / 24.0, 1.0, 20.0) : 3.0;
        const double reach = std::round(2.0 * *in.daily_atr_points * std::sqrt(days));
        if (reach > 0 && reach < target) {
            counted = reach / stop;
            note = fmt::format(
                " counted as {}: the target is beyond the reachable range (about {} points, {}\u00d7 the daily ATR "
                "\u00d7 \u221a{} days)",
                fixed(counted, 2), text::number_text(reach), 2, text::number_text(days));
        }
    }
    p.points = counted >= 2 ? 10 : counted >= 1.5 ? 8 : counted >= 1 ? 5 : 0;
    const std::string suffix = counted < 1 ? " The target pays less than the risk." : "";
    p.text = fmt::format("Reward to risk {}{}.{}", fixed(ratio, 2), note, suffix);
    return p;
}

QualityPart cost_part(const QualityInput& in) {
    QualityPart p{{}, "cost", 5, 10};
    if (in.stop_points < 1 || !in.spread_points) {
        p.text = "Spread unknown.";
        return p;
    }
    const double hold = static_cast<double>(std::max<std::int64_t>(in.hold_hours, 0));
    const double swap_cost = in.swap_per_day ? std::max(-*in.swap_per_day, 0.0) * std::ceil(hold / 24.0) : 0.0;
    const double cost =
        text::round_dp((*in.spread_points + swap_cost) / static_cast<double>(in.stop_points) * 100.0, 1);
    p.points = cost <= 5 ? 10 : cost <= 10 ? 7 : cost <= 20 ? 4 : 0;
    std::string swap_note;
    if (in.swap_per_day && *in.swap_per_day < 0 && in.hold_hours > 0)
        swap_note = fmt::format(" plus {} points/day of swap over {} h", fixed(-*in.swap_per_day, 1), in.hold_hours);
    const std::string suffix = cost > 10 ? " Costs eat a large share of the edge." : "";
    p.text = fmt::format("The spread ({} points){} is {}% of the stop.{}", fixed(*in.spread_points, 0), swap_note,
                         fixed(cost, 0), suffix);
    return p;
}

QualityPart timing_part(const QualityInput& in) {
    QualityPart p{{}, "timing", 0, 5};
    if (!in.releases_due.empty()) {
        p.text = fmt::format("A high-impact release is due within two hours ({}).", in.releases_due.front());
        return p;
    }
    const std::uint32_t h = in.hour_utc;
    bool liquid = h >= 7 && h <= 20;
    if (!liquid && (h < 8 || h >= 23)) {
        for (const auto& c : instruments::symbol_currencies(in.symbol))
            if (c == "JPY" || c == "AUD" || c == "NZD") liquid = true;
    }
    if (liquid) {
        p.points = 5;
        p.text = "Liquid session, no release due.";
    } else {
        p.points = 2;
        p.text = fmt::format("Thin hours for this symbol ({:02}:00 UTC): wider spreads, erratic moves.", h);
    }
    return p;
}

}  // namespace

QualityScore trade_quality_score(const QualityInput& in) {
    const int sign = text::iequals_ascii(in.side, "buy") ? 1 : -1;
    QualityScore q;
    q.parts = {charts_part(in, sign), regime_part(in), edge_part(in, sign), news_part(in, sign),
               reward_part(in),         cost_part(in),   timing_part(in)};
    std::uint32_t total = 0;
    for (const auto& p : q.parts) total += p.points;
    q.score = std::min<std::uint32_t>(total, 100);
    q.grade = q.score >= 75 ? 'A' : q.score >= 60 ? 'B' : q.score >= 45 ? 'C' : 'D';
    return q;
}

}  // namespace corvane::scorecard
