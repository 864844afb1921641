#pragma once
// An AI deep dive on one symbol as it is stored: the investment case, a view for three horizons,
// drivers, context, levels, scenarios, one trade idea, what would prove it wrong and the risks.
// Stored as compact JSON with every object's keys in field order; read from that object form (keys
// in any order, unknown keys skipped) or from arrays in field order, every field required.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::research {

struct HorizonView {
    std::string bias;  // "bullish", "bearish", "neutral" asked for; any text read
    std::string view;
    bool operator==(const HorizonView&) const = default;
};

struct Scenario {
    std::string condition;    // key "if"
    std::string outcome;      // key "then"
    std::int64_t probability = 0;
    bool operator==(const Scenario&) const = default;
};

struct TradeIdea {
    std::string direction;  // "long", "short", "none" asked for; any text read
    double entry = 0;
    double stop = 0;
    double target = 0;
    std::int64_t probability = 0;
    std::string rationale;
    bool operator==(const TradeIdea&) const = default;
};

struct DeepDive {
    std::string symbol;
    std::string summary;
    std::int64_t conviction = 0;
    HorizonView intraday;
    HorizonView swing;
    HorizonView position;
    std::vector<std::string> drivers;
    std::string macro_context;
    std::string positioning;
    std::vector<std::string> upcoming_events;
    std::string technical;
    std::vector<double> support;
    std::vector<double> resistance;
    std::vector<Scenario> scenarios;
    TradeIdea trade_idea;
    std::string invalidation;
    std::vector<std::string> risks;
    bool operator==(const DeepDive&) const = default;
};

// Strict read of the stored text: one JSON value, only blanks after it ("trailing characters"
// otherwise); errors name the fault with its line and column.
Result<DeepDive> parse_deep_dive(std::string_view text);
// The same, with a text that does not read as a deep dive giving nothing.
std::optional<DeepDive> read_deep_dive(std::string_view text);
// The stored form, and the same as a value (keys then in byte order).
std::string deep_dive_json(const DeepDive& dive);
Json deep_dive_value(const DeepDive& dive);

}  // namespace corvane::research
