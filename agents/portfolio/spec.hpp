#pragma once
// A multi-market trend portfolio's specification and the trading costs of its markets, as stored
// with portfolio results and shadow runs: the records, their defaults and their strict JSON
// readers and writer.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::portfolio {

struct SymbolCosts {
    double spread_points = 15.0;
    double slippage_points = 2.0;
    double commission_points = 0.0;
    double swap_long_points = 0.0;   // points a day; positive is earned
    double swap_short_points = 0.0;
    bool swap_known = false;
    std::optional<std::uint8_t> triple_swap_day;  // 0 Monday .. 4 Friday
    std::string source;
    bool operator==(const SymbolCosts&) const = default;
};

struct PortfolioRule {
    std::vector<std::array<std::uint32_t, 2>> speeds{{16, 64}, {32, 128}, {64, 256}};
    bool use_12m = true;
    std::uint32_t vol_span = 25;
    double vol_target_pct = 12.0;
    double max_vol_pct = 20.0;
    double max_currency_x = 1.5;
    double max_class_x = 1.0;
    double buffer = 0.1;
    double max_financing_pct = 4.0;
    std::uint32_t corr_lookback = 120;
    double stop_atr = 4.0;
    bool operator==(const PortfolioRule&) const = default;
};

struct PortfolioSpec {
    std::string name = "Trend portfolio";
    std::vector<std::string> symbols;
    std::string timeframe = "D1";
    std::string from;
    std::string to;
    double start_equity = 10000.0;
    PortfolioRule rule;
    SymbolCosts default_costs;
    UniqueKeyMap<SymbolCosts> costs;  // a market named twice is refused
    bool operator==(const PortfolioSpec&) const = default;
};

PortfolioSpec default_portfolio_spec();

// Strict readers: every key may be missing (its default is taken, key by key); unknown keys are
// skipped; a repeated key, a wrong JSON kind or an integer out of range is refused with the JSON
// reader's text. The array form (values in key order) is read too.
Result<PortfolioSpec> read_portfolio_spec(std::string_view text);
Result<PortfolioSpec> read_portfolio_spec_value(const Json& value);
Result<SymbolCosts> read_symbol_costs(std::string_view text);

// The spec stored as a shadow run's settings: "this shadow's portfolio settings can't be read ({})".
Result<PortfolioSpec> portfolio_spec_from_json(const Json& config);

// Every key in table order (`triple_swap_day` only when given, `source` only when not empty).
std::string portfolio_spec_json(const PortfolioSpec& spec);

// The costs of a market: the entry under the upper-cased symbol, else the default costs.
SymbolCosts costs_for_symbol(const PortfolioSpec& spec, std::string_view symbol);

// The night the swap counts three times: the given day when below 5, else Wednesday (2).
int effective_triple_night(const std::optional<std::uint8_t>& triple_swap_day);

}  // namespace corvane::portfolio
