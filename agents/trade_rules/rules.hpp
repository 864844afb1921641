#pragma once
// Trade management rules: the rules record a preset carries (breakeven, partial closes, trailing
// stop, time stop), its stored JSON form, its validation and the one-line plan text.
//
// Distances in R are multiples of a trade's initial risk (entry to first stop); distances in
// points are multiples of the symbol's point.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::trade_rules {

enum class BeUnit { R, Points };
enum class Trail { Off, Atr, Points, Swing };

struct Rules {
    bool breakeven = true;
    double be_at = 1;
    BeUnit be_unit = BeUnit::R;
    double be_buffer_points = 0;
    Trail trail = Trail::Off;
    double trail_from_r = 1;
    double trail_atr = 2;
    std::int32_t atr_period = 14;
    double trail_points = 200;
    std::int32_t trail_bars = 5;
    std::string trail_tf = "H1";
    double partial1_r = 0;
    double partial1_pct = 0;
    double partial2_r = 0;
    double partial2_pct = 0;
    bool be_after_partial = false;
    double time_stop_hours = 0;
    double time_stop_r = 0.5;

    // Field for field, numbers compared exactly.
    bool operator==(const Rules&) const = default;
};

// The eight timeframes a trail may read, in their listed order.
bool is_trail_timeframe(std::string_view tf);

// Reading: every key optional (defaults), unknown keys skipped; a repeated key or an unknown enum
// word fails with the reader's sentence. No validation.
Result<Rules> rules_from_text(std::string_view text);
Result<Rules> rules_from_value(const Json& value);
// The stored text: compact, keys in field order, enums as words, `atr_period` left out at 14,
// numbers in their shortest form (1, not 1.0).
std::string rules_json_text(const Rules& rules);

// The first failing check's sentence.
Status validate_rules(const Rules& rules);

// Two decimals, then trailing zeros and a trailing point removed: 1.5 -> "1.5", 2 -> "2",
// 0.333 -> "0.33".
std::string format_trimmed_number(double x);
// Exactly `decimals` decimals, "C" locale (the fixed layout of "{:.Nf}").
std::string fixed_decimals(double x, int decimals);
// The trail method as the plan text words it ("2×ATR H1", "200-point", "5-bar H1 swing"); empty
// for no trail.
std::string trail_method_text(const Rules& rules);
// "BE at 1R · close 50% at 2R · then BE · 2×ATR H1 trail from 2R", or "does nothing".
std::string plan_text(const Rules& rules);

}  // namespace corvane::trade_rules
