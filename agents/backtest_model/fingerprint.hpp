#pragma once
// The behaviour fingerprint of a strategy configuration: what the strategy does apart from where
// and how it is tested (name, market, period, costs, risk, equity and out-of-sample share left
// out, the rest in a normal form), as the SHA-256 of its canonical text. Rule versions, strategy
// references and tested runs are related through it; the differing paths are what the trader sees
// when two behaviours differ.
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::backtest_model {

// The behaviour value of a configuration as stored (parsed from its text). Never fails: a value
// that does not read as a configuration is normalised as far as it goes.
Json behaviour_value(const Json& config);
// 64 lower-case hexadecimal digits.
std::string behaviour_fingerprint(const Json& config);
// The paths in which the two behaviour values differ ("exits.sl_atr", "signals (count)",
// "signals[0].params.period", "config"); empty when they behave the same.
std::vector<std::string> behaviour_diff(const Json& a, const Json& b);

// JSON equality: same kind, numbers by value within their class (non-negative integer, negative
// integer, float: 1 is not 1.0), strings byte for byte, arrays by position, objects by key.
bool json_value_eq(const Json& a, const Json& b);

}  // namespace corvane::backtest_model
