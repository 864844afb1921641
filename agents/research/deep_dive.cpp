#include "agents/research/deep_dive.hpp"

#include "core/json/record_io.hpp"

namespace corvane::json_io {

using research::DeepDive;
using research::HorizonView;
using research::Scenario;
using research::TradeIdea;

template <>
struct RecordDef<HorizonView> {
    static constexpr std::string_view name = "HorizonView";
    static HorizonView defaults() { return {}; }
    static std::span<const FieldDef<HorizonView>> fields() {
        static const FieldDef<HorizonView> f[] = {
            CORVANE_FIELD_REQUIRED(HorizonView, bias),
            CORVANE_FIELD_REQUIRED(HorizonView, view),
        };
        return f;
    }
};

template <>
struct RecordDef<Scenario> {
    static constexpr std::string_view name = "Scenario";
    static Scenario defaults() { return {}; }
    static std::span<const FieldDef<Scenario>> fields() {
        static const FieldDef<Scenario> f[] = {
            FieldDef<Scenario>{"if", &MemberIo<&Scenario::condition>::read, &MemberIo<&Scenario::condition>::write,
                               true},
            FieldDef<Scenario>{"then", &MemberIo<&Scenario::outcome>::read, &MemberIo<&Scenario::outcome>::write,
                               true},
            CORVANE_FIELD_REQUIRED(Scenario, probability),
        };
        return f;
    }
};

template <>
struct RecordDef<TradeIdea> {
    static constexpr std::string_view name = "TradeIdea";
    static TradeIdea defaults() { return {}; }
    static std::span<const FieldDef<TradeIdea>> fields() {
        static const FieldDef<TradeIdea> f[] = {
            CORVANE_FIELD_REQUIRED(TradeIdea, direction), CORVANE_FIELD_REQUIRED(TradeIdea, entry),
            CORVANE_FIELD_REQUIRED(TradeIdea, stop),      CORVANE_FIELD_REQUIRED(TradeIdea, target),
            CORVANE_FIELD_REQUIRED(TradeIdea, probability), CORVANE_FIELD_REQUIRED(TradeIdea, rationale),
        };
        return f;
    }
};

template <>
struct RecordDef<DeepDive> {
    static constexpr std::string_view name = "DeepDive";
    static DeepDive defaults() { return {}; }
    static std::span<const FieldDef<DeepDive>> fields() {
        static const FieldDef<DeepDive> f[] = {
            CORVANE_FIELD_REQUIRED(DeepDive, symbol),
            CORVANE_FIELD_REQUIRED(DeepDive, summary),
            CORVANE_FIELD_REQUIRED(DeepDive, conviction),
            CORVANE_FIELD_REQUIRED(DeepDive, intraday),
            CORVANE_FIELD_REQUIRED(DeepDive, swing),
            CORVANE_FIELD_REQUIRED(DeepDive, position),
            CORVANE_FIELD_REQUIRED(DeepDive, drivers),
            CORVANE_FIELD_REQUIRED(DeepDive, macro_context),
            CORVANE_FIELD_REQUIRED(DeepDive, positioning),
            CORVANE_FIELD_REQUIRED(DeepDive, upcoming_events),
            CORVANE_FIELD_REQUIRED(DeepDive, technical),
            CORVANE_FIELD_REQUIRED(DeepDive, support),
            CORVANE_FIELD_REQUIRED(DeepDive, resistance),
            CORVANE_FIELD_REQUIRED(DeepDive, scenarios),
            CORVANE_FIELD_REQUIRED(DeepDive, trade_idea),
            CORVANE_FIELD_REQUIRED(DeepDive, invalidation),
            CORVANE_FIELD_REQUIRED(DeepDive, risks),
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::research {

Result<DeepDive> parse_deep_dive(std::string_view text) { return json_io::read_text<DeepDive>(text); }

std::optional<DeepDive> read_deep_dive(std::string_view text) {
    auto r = parse_deep_dive(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::string deep_dive_json(const DeepDive& dive) { return json_io::write_text(dive, false, NumberForm::Stored); }

Json deep_dive_value(const DeepDive& dive) { return json_io::write_value(dive); }

}  // namespace corvane::research
