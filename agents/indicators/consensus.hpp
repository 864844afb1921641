#pragma once
// The consensus of an indicator panel: one label, three vote counts and the mean vote as a score.
#include <cstdint>
#include <span>
#include <string>

#include "agents/indicators/reading.hpp"

namespace corvane::indicators {

struct Consensus {
    std::string label;  // "strong bullish", "bullish", "mixed", "bearish", "strong bearish"
    std::uint32_t bullish = 0;
    std::uint32_t bearish = 0;
    std::uint32_t neutral = 0;
    std::int32_t score = 0;  // mean vote x 100, rounded half away from zero
    bool operator==(const Consensus&) const = default;
};

// Context readings and readings without a vote are left out.
Consensus indicator_consensus(std::span<const IndicatorReading> panel);
// {"bullish","bearish","neutral","score","label"} in that order.
std::string consensus_json_text(const Consensus& c);

}  // namespace corvane::indicators
