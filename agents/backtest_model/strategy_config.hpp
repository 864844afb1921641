#pragma once
// The strategy configuration: the complete description of one rule-based strategy that backtests,
// rules and their versions, shadow runs and saved strategies hand to each other. Two JSON forms:
// the text form (keys in declared order) and the value form (a Json object, keys in byte order);
// every reader accepts both orders, and the array form by position.
//
// The readers check each member's JSON kind only (ranges and spellings are checked where the
// trader's input is accepted).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonSink;
}

namespace corvane::backtest_model {

// Indicator parameters by name, in byte order of the names; a name appears once.
using Params = UniqueKeyMap<double>;

struct SignalRule {
    std::string id;  // required
    Params params;
    double weight = 1.0;
    std::string timeframe;  // empty: the strategy's
    bool invert = false;
    bool operator==(const SignalRule&) const = default;
};

struct FilterRule {
    std::string id;  // required
    Params params;
    std::string timeframe;
    std::string line;  // required
    std::string op;    // required: ">", "<", "between"
    double value = 0;  // required
    double value2 = 0;
    bool operator==(const FilterRule&) const = default;
};

struct Fundamental {
    std::string id;  // required
    std::uint32_t minutes = 0;
    bool operator==(const Fundamental&) const = default;
};

struct Exits {
    double sl_atr = 1.5;
    std::uint32_t atr_period = 14;
    double sl_points = 0;
    double tp_r = 1.5;
    double trail_atr = 0;
    double breakeven_r = 0;
    bool exit_on_opposite = true;
    std::uint32_t max_bars = 0;
    bool operator==(const Exits&) const = default;
};

// Amounts in points of the symbol.
struct Costs {
    double spread_points = 15.0;
    double slippage_points = 2.0;
    double commission_points = 0;
    double stop_slippage_points = 5.0;
    double swap_long_points = 0;
    double swap_short_points = 0;
    std::optional<std::uint8_t> triple_swap_day;  // 0 Monday .. 6 Sunday; written only when known
    bool operator==(const Costs&) const = default;
};

struct StrategyConfig {
    std::string name = "Custom strategy";
    std::string symbol;
    std::string timeframe = "H1";
    std::string from;
    std::string to;
    std::vector<SignalRule> signals;
    std::string combine = "score";
    double threshold = 0.5;
    std::vector<FilterRule> filters;
    std::vector<Fundamental> fundamentals;
    std::string direction = "both";
    std::string entry = "new_signal";
    std::uint32_t session_from = 0;
    std::uint32_t session_to = 0;
    Exits exits;
    Costs costs;
    double risk_pct = 1.0;
    double start_equity = 1000.0;
    double oos_pct = 30.0;
    bool operator==(const StrategyConfig&) const = default;
};

StrategyConfig strategy_config_default();

// The value reader. A failure is the reader's sentence ("missing field `id`", "invalid type: ...,
// expected struct SignalRule").
Result<StrategyConfig> strategy_config_from_value(const Json& value);
// The text reader of a whole document: as the value reader, and a key twice in one object fails
// "duplicate field `x`"; sentences end " at line L column C".
Result<StrategyConfig> read_strategy_config(std::string_view text);

// The text form: compact, keys in declared order, `params` in byte order, floats in the stored
// layout ("1.0", "15.0"; not finite: null), `triple_swap_day` only when present.
std::string serialize_strategy_config(const StrategyConfig& config);
// The value form: the same members in a Json object.
Json strategy_config_to_value(const StrategyConfig& config);

// The member "costs" with the Costs object, written inside an object another record is writing.
void json_field_costs(JsonSink& out, const Costs& costs);
Result<Costs> read_costs(std::string_view text);

// The sub-record lists read from text (an array of objects or positional arrays) and the exits.
Result<std::vector<SignalRule>> deserialize_signal_rules(std::string_view text);
Result<std::vector<FilterRule>> deserialize_filter_rules(std::string_view text);
Result<std::vector<Fundamental>> deserialize_fundamentals(std::string_view text);
Result<Exits> deserialize_exits(std::string_view text);

}  // namespace corvane::backtest_model
