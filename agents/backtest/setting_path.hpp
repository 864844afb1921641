#pragma once
// One number of a strategy named by a short path ("exits.tp_r", "signal.0.period"), as sweeps and
// walk-forward tests vary it.
#include <cstdint>
#include <string_view>

#include "agents/backtest_model/strategy_config.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

// A real number as an unsigned 32-bit count: NaN and negatives give 0, values above the largest
// give the largest, others are rounded half away from zero.
std::uint32_t saturating_u32(double value);

// Writes the value at the path. Fails "cannot vary {path}", "bad signal index", "missing parameter
// name" or "no such signal"; nothing is changed then.
Status set_setting_by_path(backtest_model::StrategyConfig& config, std::string_view path, double value);

}  // namespace corvane::backtest
