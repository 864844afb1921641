#pragma once
// Management rules from a strategy's own exits (an ATR trail, a breakeven move), so a trade opened
// by a saved rule is managed the way the strategy was tested.
#include <cstdint>
#include <optional>
#include <string_view>

#include "agents/trade_rules/rules.hpp"

namespace corvane::trade_rules {

// The rules for a strategy's timeframe and exits, or none when the exits ask for no management (or
// the result fails validation).
std::optional<Rules> rules_from_strategy_exits(std::string_view timeframe, double trail_atr, double breakeven_r,
                                               std::uint32_t atr_period);

}  // namespace corvane::trade_rules
