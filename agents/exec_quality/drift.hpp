#pragma once
// Cost and swap drift of the strategies that trade or are forward-tested (enabled rules and
// running shadow runs): where the trader's own spread, slippage, commission and swap of the last 30
// days clearly differ from what a strategy assumes.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/strategy_config.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::trade_filter {
struct TradeFilterContext;
}

namespace corvane::exec_quality {

struct ExecIndex;

struct SwapAssumption {
    bool known = false;
    double swap_long = 0;   // points a night, positive received
    double swap_short = 0;
    int triple_night = 2;   // 0 Monday .. 4 Friday
    bool operator==(const SwapAssumption&) const = default;
};

// Assumed spread, slippage and commission, in points.
using CostTriple = std::array<double, 3>;

struct CostSubject {
    std::string name;
    std::vector<std::string> symbols;  // upper-cased; empty: every market
    std::string source;                // "rule" or "shadow"
    std::int64_t id = 0;
    CostTriple costs{};
    std::map<std::string, CostTriple> market_costs;
    SwapAssumption swap;
    std::map<std::string, SwapAssumption> market_swaps;
    bool operator==(const CostSubject&) const = default;
};

// The per-market costs a rule shadow run keeps with itself.
struct MarketCosts {
    std::string symbol;
    backtest_model::Costs costs;
    std::string source;
    std::vector<std::string> unknown;  // "swap": the market's swap is not known
    bool operator==(const MarketCosts&) const = default;
};

struct CostDrift {
    std::string symbol;
    std::string what;  // "spread", "slippage", "commission" or "swap"
    double measured = 0;
    double assumed = 0;
    std::uint32_t n = 0;
    std::string source;
    std::int64_t source_id = 0;
    std::string name;
    bool higher = false;  // the assumption is the more favourable one
    std::string text;
    bool operator==(const CostDrift&) const = default;
};

// A JSON array of objects {symbol, costs, source, unknown} (or arrays of those values in order).
Result<std::vector<MarketCosts>> read_market_costs(std::string_view text);

// Enabled rules in id order, then running shadow runs in id order. A rule or shadow run whose
// settings do not read is left out (and logged).
std::vector<CostSubject> load_cost_subjects(records::SharedDb& shared);

inline constexpr std::size_t kMaxCostDrift = 30;
inline constexpr std::size_t kMaxSwapNotes = 20;

struct SwapDrift {
    std::vector<CostDrift> findings;
    std::vector<std::string> notes;
};

// The swap check of the subjects against the closed trades of the last 30 days. The forms with an
// index and subjects use what the caller already loaded.
SwapDrift swap_drift(records::SharedDb& shared, std::int64_t now_ms);
SwapDrift swap_drift(records::SharedDb& shared, std::int64_t now_ms, const ExecIndex& index,
                     const std::vector<CostSubject>& subjects);

// Spread, slippage, commission and swap findings, the more favourable assumptions first, at most 30.
std::vector<CostDrift> cost_drift(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock,
                                  std::int64_t now_ms);
std::vector<CostDrift> cost_drift(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock,
                                  std::int64_t now_ms, const ExecIndex& index, const std::vector<CostSubject>& subjects);

// Both lists of one check: the drift findings (at most 30) and the swap notes (at most 20).
struct DriftCheck {
    std::vector<CostDrift> drift;
    std::vector<std::string> unmeasured;
};
DriftCheck drift_check(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock, std::int64_t now_ms,
                       const ExecIndex& index, const std::vector<CostSubject>& subjects);

// The JSON form of one finding, keys in declared order.
void write_cost_drift(JsonWriter& w, const CostDrift& drift);

}  // namespace corvane::exec_quality
