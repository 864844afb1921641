#include "engine/risk/sizing.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/risk/risk_text.hpp"

namespace corvane::risk {

std::expected<double, std::string> size_by_risk(const SymbolSpec& spec, std::uint32_t stop_points, double equity,
                                                double risk_pct) {
    if (stop_points == 0) return std::unexpected(std::string("a stop loss is needed to size by risk"));
    if (!(std::isfinite(risk_pct) && risk_pct > 0.0) || !(equity > 0.0)) {
        return std::unexpected(std::string("risk % and equity must be positive"));
    }
    if (!(spec.point > 0.0) || !(spec.tick_size > 0.0) || !(spec.tick_value > 0.0)) {
        return std::unexpected(std::string("the terminal did not report tick value"));
    }
    const double m = spec.point * stop_points / spec.tick_size * spec.tick_value;
    const double r = equity * risk_pct / 100.0 / m;
    const double s = spec.lot_step > 0.0 ? spec.lot_step : 0.01;
    double l = s * std::floor(r / s + kEps);
    double f = 100'000'000.0;
    for (double candidate : {1.0, 10.0, 100.0, 1'000.0, 10'000.0, 100'000.0, 1'000'000.0, 10'000'000.0}) {
        double scaled = s * candidate;
        if (std::fabs(scaled - std::round(scaled)) <= 0.000001) {
            f = candidate;
            break;
        }
    }
    l = std::round(l * f) / f;
    const double n = std::isnan(spec.lot_min) ? s : std::max(spec.lot_min, s);
    if (l + kEps < n) {
        return std::unexpected(fmt::format(
            "{}% risk with a {}-point stop is {} lots, below the broker minimum of {} ({} lot would risk {} in "
            "account currency, {}% of equity)",
            plain_number(risk_pct), stop_points, fixed_number(r, 3), plain_number(spec.lot_min), plain_number(n),
            fixed_number(m * n, 2), fixed_number(m * n / equity * 100.0, 1)));
    }
    if (spec.lot_max > 0.0 && l > spec.lot_max) return spec.lot_max;
    return l;
}

std::uint32_t widened_stop_points(std::uint32_t stop_points, double slippage_buffer_pct) {
    if (stop_points == 0 || !(slippage_buffer_pct > 0.0)) return stop_points;
    double widened = std::ceil(stop_points * (1.0 + slippage_buffer_pct / 100.0) - 0.000000001);
    if (!(widened < 4294967295.0)) return 4294967295u;
    return static_cast<std::uint32_t>(widened);
}

}  // namespace corvane::risk
