#pragma once
// One watched symbol's code-computed technical read, as the briefs, the desk and auto mode share
// it, and its stored JSON form (the `technicals` column of a brief: an array of these records).
//
// The stored form lists every object's keys in ascending byte order; `closes_d1` is kept in memory
// only (read when present, never written), `panel` is left out when empty and `panel_consensus`
// when absent. The reader takes objects (keys in any order, unknown keys skipped) or positional
// arrays in declaration order, and refuses a missing required key, a repeated key or a value of
// the wrong type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/technicals.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::brief {

using market::PanelConsensus;
using market::Timeframe;
using market::Trend;

struct Range {
    double high = 0;
    double low = 0;
    std::optional<double> close;
};

struct Pivots {
    double p = 0;
    double r1 = 0;
    double r2 = 0;
    double s1 = 0;
    double s2 = 0;
};

// Fields in declaration order (the order of the positional form).
struct SymbolTechnicals {
    std::string symbol;
    std::uint32_t digits = 0;
    std::vector<Timeframe> timeframes;
    std::optional<Pivots> pivots;
    std::optional<double> daily_atr_pct;
    std::optional<std::string> error;
    std::optional<Range> prev_day;
    std::optional<Range> prev_week;
    std::optional<double> realized_vol_pct;
    std::optional<Range> expected_range;
    std::optional<std::int32_t> score;
    std::string score_label;
    std::vector<double> closes_d1;  // never written
};

// The stored JSON text of a list, and the same as a value.
std::string symbol_technicals_json(const std::vector<SymbolTechnicals>& list);
Json symbol_technicals_value(const std::vector<SymbolTechnicals>& list);

// Strict reads of a stored list (text keeps the reader's "at line L column C" position).
Result<std::vector<SymbolTechnicals>> read_symbol_technicals(std::string_view text);
Result<std::vector<SymbolTechnicals>> read_symbol_technicals_value(const Json& value);

// One symbol's record on its own (a deep dive's stored snapshot): nothing when the text does not
// read as one; and its value form.
std::optional<SymbolTechnicals> read_technical_snapshot(std::string_view text);
Json technical_snapshot_value(const SymbolTechnicals& snapshot);

}  // namespace corvane::brief
