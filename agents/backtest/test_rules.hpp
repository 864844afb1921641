#pragma once
// Builders of strategy rules for the backtest engine's tests.

#include <string>
#include <utility>

#include "agents/backtest_model/strategy_config.hpp"

namespace corvane::backtest::test_rules {

inline backtest_model::SignalRule signal(std::string id, std::string timeframe = "") {
    backtest_model::SignalRule r;
    r.id = std::move(id);
    r.timeframe = std::move(timeframe);
    return r;
}

inline backtest_model::SignalRule inverted_signal(std::string id, double weight) {
    auto r = signal(std::move(id));
    r.weight = weight;
    r.invert = true;
    return r;
}

inline backtest_model::FilterRule filter(std::string id, std::string timeframe, std::string line, std::string op,
                                         double value = 0, double value2 = 0) {
    backtest_model::FilterRule r;
    r.id = std::move(id);
    r.timeframe = std::move(timeframe);
    r.line = std::move(line);
    r.op = std::move(op);
    r.value = value;
    r.value2 = value2;
    return r;
}

}  // namespace corvane::backtest::test_rules
