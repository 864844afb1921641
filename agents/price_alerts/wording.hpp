#pragma once
// When each bar kind of price alert fires, and how alerts are put into words: the condition text,
// the price numbers and the closing text of a fire message.
#include <string>
#include <utility>
#include <vector>

#include "agents/price_alerts/store.hpp"

namespace corvane::price_alerts {

// A closed bar as the terminal sends it: its open-time text (broker clock) and prices.
struct AlertBar {
    std::string time;
    double open = 0, high = 0, low = 0, close = 0;
};

// Exponential average seeded by the mean of the first `period` values; a non-finite value restarts
// the warm-up; NaN where undefined; all NaN for period 0.
std::vector<double> ema_series(const std::vector<double>& values, std::size_t period);

// Fired, and the value the fire message quotes (the RSI, the average, the band, MACD, or the last
// close for the candle patterns). Bars oldest first; fewer than three never fire, nor does NaN.
std::pair<bool, double> evaluate_bar_alert(const AlertRow& alert, const std::vector<AlertBar>& bars);

// Six decimals with trailing zeros and point removed; anything that reads as zero is "0".
std::string price_text(double value);
// The one-line condition ("crosses above 1.1", "RSI(14) on H1 crosses below 30").
std::string describe_price_alert(const AlertRow& alert);
// " Your note: …" and " It stays on (next alert after 2 h at the earliest)." / " This alert is now done."
std::string alert_fire_tail(const AlertRow& alert);

}  // namespace corvane::price_alerts
