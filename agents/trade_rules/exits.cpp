#include "agents/trade_rules/exits.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text/text.hpp"

namespace corvane::trade_rules {

std::optional<Rules> rules_from_strategy_exits(std::string_view timeframe, double trail_atr, double breakeven_r,
                                               std::uint32_t atr_period) {
    const std::string tf = text::to_upper_ascii(text::trim(timeframe));
    const bool tf_ok = is_trail_timeframe(tf);
    const bool be_on = std::isfinite(breakeven_r) && breakeven_r > 0;
    const auto period = static_cast<std::int32_t>(std::clamp<std::uint32_t>(atr_period, 2, 200));
    Rules r;
    r.be_unit = BeUnit::R;
    r.be_buffer_points = 0;
    r.trail_from_r = 0;
    r.trail_points = 200;
    r.trail_bars = 5;
    r.partial1_r = r.partial1_pct = r.partial2_r = r.partial2_pct = 0;
    r.be_after_partial = false;
    r.time_stop_hours = 0;
    r.time_stop_r = 0.5;
    r.breakeven = be_on;
    r.be_at = be_on ? std::min(breakeven_r, 20.0) : 1;
    r.atr_period = period;
    if (std::isfinite(trail_atr) && trail_atr > 0 && tf_ok) {
        r.trail = Trail::Atr;
        r.trail_atr = std::clamp(trail_atr, 0.1, 20.0);
        r.trail_tf = tf;
    } else if (be_on) {
        r.trail = Trail::Off;
        r.trail_tf = "H1";
        r.trail_atr = 2;
    } else {
        return std::nullopt;
    }
    if (!validate_rules(r)) return std::nullopt;
    return r;
}

}  // namespace corvane::trade_rules
