#include "agents/backtest_model/strategy_config.hpp"

#include "agents/backtest_model/model_io.hpp"

namespace corvane::json_io {

template <>
struct RecordDef<SignalRule> {
    static constexpr std::string_view name = "SignalRule";
    static SignalRule defaults() { return SignalRule{}; }
    static std::span<const FieldDef<SignalRule>> fields() {
        static const FieldDef<SignalRule> f[] = {
            CORVANE_FIELD_REQUIRED(SignalRule, id), CORVANE_FIELD(SignalRule, params),
            CORVANE_FIELD(SignalRule, weight),      CORVANE_FIELD(SignalRule, timeframe),
            CORVANE_FIELD(SignalRule, invert),
        };
        return f;
    }
};

template <>
struct RecordDef<FilterRule> {
    static constexpr std::string_view name = "FilterRule";
    static FilterRule defaults() { return FilterRule{}; }
    static std::span<const FieldDef<FilterRule>> fields() {
        static const FieldDef<FilterRule> f[] = {
            CORVANE_FIELD_REQUIRED(FilterRule, id),    CORVANE_FIELD(FilterRule, params),
            CORVANE_FIELD(FilterRule, timeframe),      CORVANE_FIELD_REQUIRED(FilterRule, line),
            CORVANE_FIELD_REQUIRED(FilterRule, op),    CORVANE_FIELD_REQUIRED(FilterRule, value),
            CORVANE_FIELD(FilterRule, value2),
        };
        return f;
    }
};

template <>
struct RecordDef<Fundamental> {
    static constexpr std::string_view name = "Fundamental";
    static Fundamental defaults() { return Fundamental{}; }
    static std::span<const FieldDef<Fundamental>> fields() {
        static const FieldDef<Fundamental> f[] = {
            CORVANE_FIELD_REQUIRED(Fundamental, id),
            CORVANE_FIELD(Fundamental, minutes),
        };
        return f;
    }
};

template <>
struct RecordDef<Exits> {
    static constexpr std::string_view name = "Exits";
    static Exits defaults() { return Exits{}; }
    static std::span<const FieldDef<Exits>> fields() {
        static const FieldDef<Exits> f[] = {
            CORVANE_FIELD(Exits, sl_atr),      CORVANE_FIELD(Exits, atr_period),       CORVANE_FIELD(Exits, sl_points),
            CORVANE_FIELD(Exits, tp_r),        CORVANE_FIELD(Exits, trail_atr),        CORVANE_FIELD(Exits, breakeven_r),
            CORVANE_FIELD(Exits, exit_on_opposite), CORVANE_FIELD(Exits, max_bars),
        };
        return f;
    }
};

template <>
struct RecordDef<Costs> {
    static constexpr std::string_view name = "Costs";
    static Costs defaults() { return Costs{}; }
    static std::span<const FieldDef<Costs>> fields() {
        static const FieldDef<Costs> f[] = {
            CORVANE_FIELD(Costs, spread_points),        CORVANE_FIELD(Costs, slippage_points),
            CORVANE_FIELD(Costs, commission_points),    CORVANE_FIELD(Costs, stop_slippage_points),
            CORVANE_FIELD(Costs, swap_long_points),     CORVANE_FIELD(Costs, swap_short_points),
            CORVANE_FIELD_OMIT_NULL(Costs, triple_swap_day),
        };
        return f;
    }
};

template <>
struct RecordDef<StrategyConfig> {
    static constexpr std::string_view name = "StrategyConfig";
    static StrategyConfig defaults() { return StrategyConfig{}; }
    static std::span<const FieldDef<StrategyConfig>> fields() {
        static const FieldDef<StrategyConfig> f[] = {
            CORVANE_FIELD(StrategyConfig, name),         CORVANE_FIELD(StrategyConfig, symbol),
            CORVANE_FIELD(StrategyConfig, timeframe),    CORVANE_FIELD(StrategyConfig, from),
            CORVANE_FIELD(StrategyConfig, to),           CORVANE_FIELD(StrategyConfig, signals),
            CORVANE_FIELD(StrategyConfig, combine),      CORVANE_FIELD(StrategyConfig, threshold),
            CORVANE_FIELD(StrategyConfig, filters),      CORVANE_FIELD(StrategyConfig, fundamentals),
            CORVANE_FIELD(StrategyConfig, direction),    CORVANE_FIELD(StrategyConfig, entry),
            CORVANE_FIELD(StrategyConfig, session_from), CORVANE_FIELD(StrategyConfig, session_to),
            CORVANE_FIELD(StrategyConfig, exits),        CORVANE_FIELD(StrategyConfig, costs),
            CORVANE_FIELD(StrategyConfig, risk_pct),     CORVANE_FIELD(StrategyConfig, start_equity),
            CORVANE_FIELD(StrategyConfig, oos_pct),
        };
        return f;
    }
};

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(SignalRule)
CORVANE_RECORD_IO_IMPL(FilterRule)
CORVANE_RECORD_IO_IMPL(Fundamental)
CORVANE_RECORD_IO_IMPL(Exits)
CORVANE_RECORD_IO_IMPL(Costs)
CORVANE_RECORD_IO_IMPL(StrategyConfig)

namespace corvane::backtest_model {

namespace io = json_io;

StrategyConfig strategy_config_default() { return StrategyConfig{}; }

Result<StrategyConfig> strategy_config_from_value(const Json& value) { return io::read_value<StrategyConfig>(value); }
Result<StrategyConfig> read_strategy_config(std::string_view text) { return io::read_text<StrategyConfig>(text); }

std::string serialize_strategy_config(const StrategyConfig& config) {
    return io::write_text(config, false, NumberForm::Stored);
}
Json strategy_config_to_value(const StrategyConfig& config) { return io::write_value(config); }

void json_field_costs(JsonSink& out, const Costs& costs) {
    out.key("costs");
    io::write_record(out, costs);
}
Result<Costs> read_costs(std::string_view text) { return io::read_text<Costs>(text); }

Result<std::vector<SignalRule>> deserialize_signal_rules(std::string_view text) {
    return io::read_text<std::vector<SignalRule>>(text);
}
Result<std::vector<FilterRule>> deserialize_filter_rules(std::string_view text) {
    return io::read_text<std::vector<FilterRule>>(text);
}
Result<std::vector<Fundamental>> deserialize_fundamentals(std::string_view text) {
    return io::read_text<std::vector<Fundamental>>(text);
}
Result<Exits> deserialize_exits(std::string_view text) { return io::read_text<Exits>(text); }

}  // namespace corvane::backtest_model
