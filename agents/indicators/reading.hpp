#pragma once
// Readings: an indicator's state at one bar (line values, vote, label, latest note, one-line text),
// the evaluation of a set of indicators over a bar series, the agents' indicator set, and the
// families the catalogue does not offer.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agents/indicators/catalogue.hpp"
#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"

namespace corvane::indicators {

struct IndicatorReading {
    bool has_vote = false;
    double vote = 0;
    std::string id;
    std::string name;
    std::string timeframe;
    std::vector<std::pair<std::string, double>> values;
    std::string label;  // "bullish", "bearish", "neutral", "context" or "n/a"
    std::string text;
    std::optional<std::string> note;
    IndicatorStyle style = IndicatorStyle::Trend;
    IndicatorGroup group = IndicatorGroup::Trend;
};

// Decimals by magnitude; trailing zeros and point cut; "n/a" when not finite.
std::string format_reading_number(double x);
// The same text appended to out (for note texts built in one string).
void append_reading_number(std::string& out, double x);
// before + the number + after, and before + "lo-hi": the note texts that carry prices.
std::string number_text(std::string_view before, double x, std::string_view after = {});
std::string range_text(std::string_view before, double lo, double hi);
IndicatorReading make_reading(const IndicatorDef& def, const IndicatorInput& in, const IndicatorOutput& out,
                              std::size_t bar, std::string_view timeframe);
// {"id","name","category","style","timeframe","values","vote","label","note","text"}, in that order.
void write_reading_json(JsonSink& w, const IndicatorReading& r);
std::string reading_json_text(const IndicatorReading& r);

// Nothing only for an unknown id.
std::optional<IndicatorOutput> compute_indicator(std::string_view id, std::span<const market::Bar> bars,
                                                 const std::map<std::string, double, std::less<>>& overrides = {});
// Every indicator when ids is empty; unknown ids skipped, repeats run again.
std::vector<IndicatorReading> evaluate_indicators(std::span<const market::Bar> bars, std::string_view timeframe,
                                                  const std::vector<std::string>& ids);

// The process-wide set the agents read; the default set until first set.
std::vector<std::string> agent_indicator_set();
// Keeps the known ids in order (repeats kept) and returns them.
std::vector<std::string> set_agent_indicator_set(const std::vector<std::string>& ids);

struct NotOffered {
    std::string_view names;
    std::string_view category;
    std::string_view reason;
};
std::span<const NotOffered> indicators_not_offered();

}  // namespace corvane::indicators
