#pragma once
// Number and time texts of the risk messages, and the refusal value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace date {
class time_zone;
}

namespace corvane::risk {

// A failed check: the sentence for the trader and the upper-case reason code.
using RiskRefusal = Error;
// Nothing (the request may go on) or one refusal.
using Verdict = std::optional<RiskRefusal>;

inline RiskRefusal refuse(std::string code, std::string message) {
    return RiskRefusal{std::move(message), std::move(code)};
}

// Tolerance of limit comparisons.
inline constexpr double kEps = 0.000000001;

// Shortest decimal that reads back as the same value, never with an exponent (1.0 -> "1",
// 0.00001 -> "0.00001"); "inf", "-inf" and "NaN" for the others.
std::string plain_number(double v);

// Fixed decimals ("{:.2}"), rounded; "inf" for infinities.
std::string fixed_number(double v, int decimals);

// A share of equity: "under 0.01%" above 0 and below 0.005, else "{:.2}%".
std::string share_text(double pct);

// Local time of an epoch-millisecond moment in the zone (nullptr = the computer's zone) with a
// strftime-like format ("%a %H:%M", "%H:%M"); empty when it cannot be converted.
std::string local_time_text(std::int64_t ms, const date::time_zone* zone, std::string_view format);

// The computer's zone, or nullptr when the zone database cannot name it.
const date::time_zone* local_zone();

// Unicode white space removed at both ends.
std::string trim_ws(std::string_view s);

}  // namespace corvane::risk
