#include "agents/portfolio/spec.hpp"

#include <fmt/format.h>

#include "core/json/record_io.hpp"
#include "core/text/text.hpp"

using corvane::portfolio::PortfolioRule;
using corvane::portfolio::PortfolioSpec;
using corvane::portfolio::SymbolCosts;

namespace corvane::json_io {

template <>
struct RecordDef<SymbolCosts> {
    static constexpr std::string_view name = "SymbolCosts";
    static SymbolCosts defaults() { return SymbolCosts{}; }
    static std::span<const FieldDef<SymbolCosts>> fields() {
        static const FieldDef<SymbolCosts> f[] = {
            CORVANE_FIELD(SymbolCosts, spread_points),    CORVANE_FIELD(SymbolCosts, slippage_points),
            CORVANE_FIELD(SymbolCosts, commission_points), CORVANE_FIELD(SymbolCosts, swap_long_points),
            CORVANE_FIELD(SymbolCosts, swap_short_points), CORVANE_FIELD(SymbolCosts, swap_known),
            CORVANE_FIELD_OMIT_NULL(SymbolCosts, triple_swap_day), CORVANE_FIELD_OMIT_EMPTY(SymbolCosts, source),
        };
        return f;
    }
};

template <>
struct RecordDef<PortfolioRule> {
    static constexpr std::string_view name = "PortfolioRule";
    static PortfolioRule defaults() { return PortfolioRule{}; }
    static std::span<const FieldDef<PortfolioRule>> fields() {
        static const FieldDef<PortfolioRule> f[] = {
            CORVANE_FIELD(PortfolioRule, speeds),          CORVANE_FIELD(PortfolioRule, use_12m),
            CORVANE_FIELD(PortfolioRule, vol_span),        CORVANE_FIELD(PortfolioRule, vol_target_pct),
            CORVANE_FIELD(PortfolioRule, max_vol_pct),     CORVANE_FIELD(PortfolioRule, max_currency_x),
            CORVANE_FIELD(PortfolioRule, max_class_x),     CORVANE_FIELD(PortfolioRule, buffer),
            CORVANE_FIELD(PortfolioRule, max_financing_pct), CORVANE_FIELD(PortfolioRule, corr_lookback),
            CORVANE_FIELD(PortfolioRule, stop_atr),
        };
        return f;
    }
};

template <>
struct RecordDef<PortfolioSpec> {
    static constexpr std::string_view name = "PortfolioSpec";
    static PortfolioSpec defaults() { return PortfolioSpec{}; }
    static std::span<const FieldDef<PortfolioSpec>> fields() {
        static const FieldDef<PortfolioSpec> f[] = {
            CORVANE_FIELD(PortfolioSpec, name),          CORVANE_FIELD(PortfolioSpec, symbols),
            CORVANE_FIELD(PortfolioSpec, timeframe),     CORVANE_FIELD(PortfolioSpec, from),
            CORVANE_FIELD(PortfolioSpec, to),            CORVANE_FIELD(PortfolioSpec, start_equity),
            CORVANE_FIELD(PortfolioSpec, rule),          CORVANE_FIELD(PortfolioSpec, default_costs),
            CORVANE_FIELD(PortfolioSpec, costs),
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::portfolio {

PortfolioSpec default_portfolio_spec() { return PortfolioSpec{}; }

Result<PortfolioSpec> read_portfolio_spec(std::string_view text) { return json_io::read_text<PortfolioSpec>(text); }
Result<PortfolioSpec> read_portfolio_spec_value(const Json& value) { return json_io::read_value<PortfolioSpec>(value); }
Result<SymbolCosts> read_symbol_costs(std::string_view text) { return json_io::read_text<SymbolCosts>(text); }

Result<PortfolioSpec> portfolio_spec_from_json(const Json& config) {
    auto spec = read_portfolio_spec_value(config);
    if (!spec) return fail(fmt::format("this shadow's portfolio settings can't be read ({})", spec.error().message));
    return spec;
}

std::string portfolio_spec_json(const PortfolioSpec& spec) {
    return json_io::write_text(spec, false, NumberForm::Stored);
}

SymbolCosts costs_for_symbol(const PortfolioSpec& spec, std::string_view symbol) {
    if (auto it = spec.costs.find(text::to_upper_unicode(symbol)); it != spec.costs.end()) return it->second;
    return spec.default_costs;
}

int effective_triple_night(const std::optional<std::uint8_t>& day) { return day && *day < 5 ? *day : 2; }

}  // namespace corvane::portfolio
