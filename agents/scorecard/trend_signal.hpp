#pragma once
// The trend desk's signal for one symbol: EWMAC forecasts per speed pair and the optional 12-month
// vote blended into one forecast between -20 and +20, the side it asks for, and the ATR(14) the
// desk places its stop with.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agents/market/bars.hpp"
#include "core/settings/sections.hpp"

namespace corvane::scorecard {

struct TrendSignal {
    std::vector<std::pair<std::string, double>> components;  // "EWMAC 16/64" ..., then "12-month"
    std::string side;                                         // "BUY", "SELL" or empty
    double forecast = 0;                                      // two decimals
    double atr = 0;                                           // ATR(14) of the last bar, in price
    double close = 0;
    std::uint64_t bars = 0;
};

// None when there are too few bars (the longest span, at least 252 with the 12-month vote, or the
// volatility span, plus 20), no finite forecast, or no ATR above 0.
std::optional<TrendSignal> trend_signal(std::span<const market::Bar> bars, const settings::TrendRule& rule);

}  // namespace corvane::scorecard
