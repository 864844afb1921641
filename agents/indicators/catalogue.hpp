#pragma once
// The fixed catalogue of technical indicators: each entry names an indicator, describes it, lists
// its parameters and output lines, and holds the function that computes them from a bar series.
// Built once on first use, never changed, safe to read from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"
#include "agents/records/vote_kinds.hpp"

namespace corvane::indicators {

using Series = std::vector<double>;

enum class IndicatorGroup : std::uint8_t {
    Trend, Momentum, Volatility, Volume, Levels, Cycle, Statistics, PriceAction, SmartMoney
};
enum class IndicatorStyle : std::uint8_t { Trend, Reversion, Context };

std::string_view group_key(IndicatorGroup g);    // "trend", "price_action", ...
std::string_view group_label(IndicatorGroup g);  // "Trend", "Support & resistance", ...
std::string_view style_key(IndicatorStyle s);    // "trend", "reversion", "context"

struct ParamSpec {
    std::string_view key;
    std::string_view label;
    double default_value;
    double min;
    double max;
};

struct IndicatorNote {
    std::size_t bar;
    std::string text;
    bool operator==(const IndicatorNote&) const = default;
};

// What a compute function receives: one element per bar, oldest first.
struct IndicatorInput {
    Series open, high, low, close, volume;
    std::vector<std::int64_t> day;  // bar_day of each bar
    std::span<const market::Bar> bars;
    std::map<std::string, double, std::less<>> overrides;
    std::span<const ParamSpec> params;
    std::size_t size() const { return close.size(); }
};

struct IndicatorOutput {
    std::vector<Series> lines;  // one per declared output, each as long as the bars
    Series vote;                // -1..+1, NaN = no vote yet
    std::vector<IndicatorNote> notes;
};

using ComputeFn = IndicatorOutput (*)(const IndicatorInput&);

struct IndicatorDef {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::vector<ParamSpec> params;
    std::vector<std::string_view> outputs;
    IndicatorGroup group;
    IndicatorStyle style;
    bool needs_volume;
    ComputeFn compute;
};

// All 82 definitions, group order then listing order within the group.
const std::vector<const IndicatorDef*>& indicator_list();
// Exact, case-sensitive match.
const IndicatorDef* find_indicator(std::string_view id);
// How the id votes from bar to bar (the shared table of signal vote kinds).
std::optional<records::SignalVoteKind> vote_kind_of(std::string_view id);

struct IndicatorInfo {
    std::string_view id;
    std::string_view name;
    std::string_view category_label;
    std::string_view description;
    std::vector<ParamSpec> params;
    std::vector<std::string_view> outputs;
    IndicatorGroup group;
    IndicatorStyle style;
    bool needs_volume;
};
std::vector<IndicatorInfo> indicator_infos();

// Whole days since 1970-01-01 of the bar's broker time; the index when the time does not read.
std::int64_t bar_day(const market::Bar& bar, std::size_t index);
IndicatorInput make_input(std::span<const market::Bar> bars, const IndicatorDef& def,
                          std::map<std::string, double, std::less<>> overrides = {});

}  // namespace corvane::indicators
