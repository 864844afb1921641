#pragma once
// The headline rules: a headline that plainly reports a finished market event for one currency (a
// rate decision, a data print that beat or missed, an intervention) rated without AI, and the hit
// turned into impacts on the watchlist's pairs and metals.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/news/store.hpp"

namespace corvane::news_filter {

struct RuleHit {
    std::string_view currency;    // "USD", "EUR", ...
    std::string_view direction;   // for the currency: "bullish", "bearish", "mixed"
    std::string_view importance;  // "high", "medium"
    std::string_view label;       // "rate hike", ...
    bool operator==(const RuleHit&) const = default;
};

// The rules' own matching text: like the filter's, but "?" is kept (with a blank after it) and
// "&" and "-" separate words.
std::string rule_text(std::string_view headline);

std::span<const std::string_view> hedge_phrases();

// No result for hedged, speculative or questioning wording, for none or several currencies, and
// for rules that disagree in direction.
std::optional<RuleHit> rule_rate_headline(std::string_view headline);

// One impact per qualifying watchlist symbol (pairs holding the currency, and gold or silver), in
// watchlist order; the direction turned round where the currency is the quote side or the symbol a
// metal.
std::vector<news::Impact> rule_impacts(const RuleHit& hit, const std::vector<std::string>& watchlist);

}  // namespace corvane::news_filter
