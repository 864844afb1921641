#pragma once
// The strategy conditions of the trade filter, tested per trade against the in-memory attribution
// index after the filter's SQL has picked the candidate trades.
#include <cstdint>
#include <string>
#include <vector>

#include "agents/records/attribution.hpp"

namespace corvane::performance {

// The five strategy conditions; an empty list (or false) sets no condition.
struct StrategyConditions {
    bool approach_not_recorded = false;
    std::vector<std::string> attribution;
    std::vector<std::string> strategy_kinds;
    std::vector<std::string> strategies;  // "{kind}:{source id}" or "plan:{plan id}"
    std::vector<std::int64_t> strategy_versions;  // reference ids

    bool any() const {
        return approach_not_recorded || !attribution.empty() || !strategy_kinds.empty() || !strategies.empty() ||
               !strategy_versions.empty();
    }
    bool operator==(const StrategyConditions&) const = default;
};

bool trade_matches_strategy_conditions(const StrategyConditions& conditions, const records::TradeStrategyLinks& index,
                                       std::int64_t trade_id);

}  // namespace corvane::performance
