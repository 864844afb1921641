#pragma once
// The one fixed-layout text in which models read a symbol's charts (never raw bars), and the trend
// desk's one-line combined forecast.
#include <optional>
#include <string>
#include <vector>

#include "agents/brief/technicals.hpp"

namespace corvane::brief {

// The trend desk's combined forecast of a symbol.
struct ForecastPart {
    std::string label;
    double value = 0;
};
struct TrendForecast {
    std::vector<ForecastPart> parts;
    double combined = 0;
};

// Lines joined with a line feed, none after the last; body lines start with two blanks; absent
// sections leave no line behind. Missing numbers read "n/a".
std::string technical_snapshot_text(const SymbolTechnicals& t);
// Shortest forms joined with ", ", or "none".
std::string levels_text(const std::vector<double>& levels);
// "forecast +12.3 (cap ±20; A +10.0, B -3.3)"
std::string trend_forecast_text(const TrendForecast& f);

// Number forms of prompt texts: shortest digits; a "+" before zero and positive values.
std::string signed_number_text(double v);
std::string signed_fixed(double v, int decimals);

}  // namespace corvane::brief
