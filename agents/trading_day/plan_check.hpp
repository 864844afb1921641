#pragma once
// The checks a day plan passes before it is stored: the cleaning of every text the trader types
// (plans, reviews, lessons, radar notes), the limits and normalisation of a submitted plan, the
// reference that ties a plan entry to one exact Setup Radar candidate, and money to cents.
#include <string>
#include <string_view>

#include "agents/trading_day/plan_content.hpp"
#include "core/result/result.hpp"

namespace corvane::trading_day {

// Keeps line feeds and characters from U+0020 outside U+007F-U+009F (tabs, carriage returns and
// the other control characters go), then trims Unicode white space at both ends.
std::string clean_user_text(std::string_view text);

// Halves away from zero, -0 as 0.
double round_cents(double value);

// The submitted plan checked and normalised (symbols upper-cased without repeats, texts cleaned,
// repeats dropped, max_loss in cents), or the sentence of the first failing check.
Result<PlanInput> check_plan_content(PlanInput input);

// The first 32 lower-case hexadecimal digits of SHA-256("{event_key}|{fingerprint}").
std::string candidate_ref(std::string_view event_key, std::string_view fingerprint);

}  // namespace corvane::trading_day
