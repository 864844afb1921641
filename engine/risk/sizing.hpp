#pragma once
// Position sizing by risk: the lot size that risks a share of equity at a stop, rounded down to the
// broker's lot step, capped at the broker's maximum, refused when even the smallest lot risks more.
#include <cstdint>
#include <expected>
#include <string>

#include "engine/risk/snapshot_types.hpp"

namespace corvane::risk {

// Lots, or the sentence for the trader.
std::expected<double, std::string> size_by_risk(const SymbolSpec& spec, std::uint32_t stop_points, double equity,
                                                double risk_pct);

// The stop distance sizing uses when a slippage buffer is set: ceil(stop × (1 + buffer ÷ 100) − 1e-9).
std::uint32_t widened_stop_points(std::uint32_t stop_points, double slippage_buffer_pct);

}  // namespace corvane::risk
