#include "agents/price_alerts/wording.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/indicators/helpers.hpp"
#include "core/text/text.hpp"

namespace corvane::price_alerts {
namespace {

using Series = std::vector<double>;

bool two_finite(const Series& s) {
    return s.size() >= 2 && std::isfinite(s[s.size() - 1]) && std::isfinite(s[s.size() - 2]);
}

double body(const AlertBar& b) { return std::fabs(b.close - b.open); }

std::string ma_text(const AlertRow& a) {
    return fmt::format("{} {}", text::to_upper_ascii(a.ma_type), a.period.value_or(0));
}

}  // namespace

std::vector<double> ema_series(const std::vector<double>& values, std::size_t period) {
    return indicators::ema(values, period);
}

std::pair<bool, double> evaluate_bar_alert(const AlertRow& a, const std::vector<AlertBar>& bars) {
    const std::pair<bool, double> no{false, 0.0};
    if (bars.size() < 3) return no;
    const AlertBar& last = bars[bars.size() - 1];
    const AlertBar& prev = bars[bars.size() - 2];
    const std::string& k = a.kind;
    if (k == "pin_bull" || k == "pin_bear") {
        const double range = last.high - last.low;
        const double lower = std::min(last.open, last.close) - last.low;
        const double upper = last.high - std::max(last.open, last.close);
        const bool bull = k == "pin_bull";
        const double long_wick = bull ? lower : upper, short_wick = bull ? upper : lower;
        const bool fired = range > 0 && long_wick >= 0.6 * range && short_wick <= 0.2 * range && body(last) <= 0.35 * range;
        return {fired, last.close};
    }
    if (k == "inside_bar") {
        const bool fired = last.high <= prev.high && last.low >= prev.low && (last.high < prev.high || last.low > prev.low);
        return {fired, last.close};
    }
    if (k == "engulf_bull") {
        const bool fired = prev.close < prev.open && last.open <= prev.close && last.close >= prev.open &&
                           last.close > last.open && body(last) > body(prev);
        return {fired, last.close};
    }
    if (k == "engulf_bear") {
        const bool fired = prev.close > prev.open && last.open >= prev.close && last.close <= prev.open &&
                           last.close < last.open && body(last) > body(prev);
        return {fired, last.close};
    }
    Series closes;
    closes.reserve(bars.size());
    for (const auto& b : bars) closes.push_back(b.close);
    const std::size_t n = closes.size();
    if (k == "rsi_above" || k == "rsi_below") {
        if (!a.level) return no;
        const Series rsi = indicators::rsi_series(closes, 14);
        if (!two_finite(rsi)) return no;
        const double now = rsi[n - 1], before = rsi[n - 2], level = *a.level;
        const bool fired = k == "rsi_above" ? before <= level && now > level : before >= level && now < level;
        return {fired, now};
    }
    if (k == "ma_cross_above" || k == "ma_cross_below") {
        if (!a.period || *a.period < 1) return no;
        const auto period = static_cast<std::size_t>(*a.period);
        const Series ma = a.ma_type == "sma" ? indicators::sma(closes, period) : ema_series(closes, period);
        if (!two_finite(ma)) return no;
        const bool fired = k == "ma_cross_above" ? prev.close <= ma[n - 2] && last.close > ma[n - 1]
                                                 : prev.close >= ma[n - 2] && last.close < ma[n - 1];
        return {fired, ma[n - 1]};
    }
    if (k == "bb_touch_upper" || k == "bb_touch_lower") {
        const Series mid = indicators::sma(closes, 20);
        const Series dev = indicators::stdev_series(closes, 20);
        if (!std::isfinite(mid[n - 1]) || !std::isfinite(dev[n - 1])) return no;
        const bool upper = k == "bb_touch_upper";
        const double band = upper ? mid[n - 1] + 2 * dev[n - 1] : mid[n - 1] - 2 * dev[n - 1];
        return {upper ? last.high >= band : last.low <= band, band};
    }
    if (k == "macd_cross_up" || k == "macd_cross_down") {
        const Series fast = ema_series(closes, 12), slow = ema_series(closes, 26);
        Series macd(n);
        for (std::size_t i = 0; i < n; ++i) macd[i] = fast[i] - slow[i];
        const Series signal = ema_series(macd, 9);
        if (!two_finite(macd) || !two_finite(signal)) return no;
        const bool fired = k == "macd_cross_up" ? macd[n - 2] <= signal[n - 2] && macd[n - 1] > signal[n - 1]
                                                : macd[n - 2] >= signal[n - 2] && macd[n - 1] < signal[n - 1];
        return {fired, macd[n - 1]};
    }
    return no;
}

std::string price_text(double value) {
    std::string s = fmt::format("{:.6f}", value);
    if (s.find('.') == std::string::npos) return s;  // inf, nan
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // Anything that formats to zero reads "0", never "-0".
    if (s.empty() || s == "-" || s == "-0") return "0";
    return s;
}

std::string describe_price_alert(const AlertRow& a) {
    const std::string level = a.level ? price_text(*a.level) : std::string();
    const std::string& tf = a.timeframe;
    const std::string& k = a.kind;
    if (k == "touch") return fmt::format("touches {}", level);
    if (k == "cross_above") return fmt::format("crosses above {}", level);
    if (k == "cross_below") return fmt::format("crosses below {}", level);
    if (k == "pin_bull") return fmt::format("makes a bullish pin bar (hammer) on {}", tf);
    if (k == "pin_bear") return fmt::format("makes a bearish pin bar (shooting star) on {}", tf);
    if (k == "inside_bar") return fmt::format("makes an inside bar on {}", tf);
    if (k == "engulf_bull") return fmt::format("makes a bullish engulfing candle on {}", tf);
    if (k == "engulf_bear") return fmt::format("makes a bearish engulfing candle on {}", tf);
    if (k == "rsi_above") return fmt::format("RSI({}) on {} crosses above {}", 14, tf, level);
    if (k == "rsi_below") return fmt::format("RSI({}) on {} crosses below {}", 14, tf, level);
    if (k == "ma_cross_above") return fmt::format("closes above the {} on {}", ma_text(a), tf);
    if (k == "ma_cross_below") return fmt::format("closes below the {} on {}", ma_text(a), tf);
    if (k == "bb_touch_upper") return fmt::format("touches the upper Bollinger band (20, 2) on {}", tf);
    if (k == "bb_touch_lower") return fmt::format("touches the lower Bollinger band (20, 2) on {}", tf);
    if (k == "macd_cross_up") return fmt::format("MACD (12, 26, 9) on {} crosses above its signal line", tf);
    if (k == "macd_cross_down") return fmt::format("MACD (12, 26, 9) on {} crosses below its signal line", tf);
    return k;
}

std::string alert_fire_tail(const AlertRow& a) {
    std::string out;
    if (!a.note.empty()) out += fmt::format(" Your note: {}", a.note);
    if (!a.every_time) return out + " This alert is now done.";
    const std::int64_t m = a.cooldown_min;
    std::string wait;
    if (m % 1440 == 0) wait = fmt::format("{} day{}", m / 1440, m == 1440 ? "" : "s");
    else if (m % 60 != 0) wait = fmt::format("{} min", m);
    else wait = fmt::format("{} h", m / 60);
    return out + fmt::format(" It stays on (next alert after {} at the earliest).", wait);
}

}  // namespace corvane::price_alerts
