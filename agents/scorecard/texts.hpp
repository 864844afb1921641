#pragma once
// Text forms of the scorecards' sentences. Every fixed number form rounds halves away from zero
// first, and a value that rounds to zero is written without a minus sign ("+0.00", never "-0.00").
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::scorecard {

// round_dp(v, decimals) in fixed form: fixed(2.345, 2) -> "2.35", fixed(-0.004, 2) -> "0.00".
std::string fixed(double v, int decimals);
// The same with a sign before zero and positive values: "+1.50", "+0.00", "-0.25".
std::string signed_fixed(double v, int decimals);
// A whole number with its sign: "+35", "+0", "-12".
std::string signed_int(std::int64_t v);

// Outside text (news and release titles, model-written lessons) for a prompt line: control
// characters and line breaks become spaces, at most 200 characters.
std::string one_line(std::string_view text);

}  // namespace corvane::scorecard
