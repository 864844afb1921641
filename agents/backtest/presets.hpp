#pragma once
// The backtester's ready-made strategies: well-known rule families and the desk's own technical
// score, each a complete configuration built fresh from the default one.
#include <string>
#include <vector>

#include "agents/backtest_model/strategy_config.hpp"

namespace corvane::backtest {

struct StrategyPreset {
    std::string id;
    std::string name;
    std::string desc;
    backtest_model::StrategyConfig config;
};

// The eleven presets, "desk" first and "trend_12m" last.
std::vector<StrategyPreset> builtin_strategy_presets();

// The answer of the preset list command: an array of {"id", "name", "desc", "config"} objects, the
// configuration in its text form.
std::string strategy_presets_json(const std::vector<StrategyPreset>& presets);

}  // namespace corvane::backtest
