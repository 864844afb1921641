#pragma once
// Trend measures on closing prices: the EWMAC forecast of one speed pair, the 12-month sign, the
// combination of forecasts, and the volatility of one-bar price changes. Positions that cannot be
// computed hold NaN; forecasts are capped at +-20.
#include <cstddef>
#include <vector>

namespace corvane::trend {

using Series = std::vector<double>;

Series price_change_vol(const Series& closes, std::size_t n);
Series relative_vol(const Series& closes, std::size_t n);
Series ewmac_forecast(const Series& closes, std::size_t fast, std::size_t slow, std::size_t vol_window);
Series twelve_month_sign(const Series& closes, std::size_t n);
Series combine_forecasts(const std::vector<Series>& forecasts);

}  // namespace corvane::trend
