#include "agents/rules/rule_runs.hpp"

#include "core/json/record_io.hpp"
#include "core/text/text.hpp"

namespace corvane::json_io {

inline constexpr char kI8[] = "i8";
template <>
struct TypeIo<std::int8_t> : SignedIo<std::int8_t, kI8> {};

template <>
struct RecordDef<rules::LiveRead> {
    using R = rules::LiveRead;
    static constexpr std::string_view name = "LiveRead";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD_REQUIRED(R, time),       CORVANE_FIELD_REQUIRED(R, close),
            CORVANE_FIELD_REQUIRED(R, dir),        CORVANE_FIELD_REQUIRED(R, prev_dir),
            CORVANE_FIELD_REQUIRED(R, fresh),      CORVANE_FIELD_REQUIRED(R, filters_ok),
            CORVANE_FIELD_REQUIRED(R, in_session), CORVANE_FIELD_REQUIRED(R, fundamentals_ok),
            CORVANE_FIELD_REQUIRED(R, atr),        CORVANE_FIELD_REQUIRED(R, stop_dist),
            CORVANE_FIELD_REQUIRED(R, vote),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

template <>
struct RecordDef<rules::SymbolView> {
    using R = rules::SymbolView;
    static constexpr std::string_view name = "SymbolView";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD_REQUIRED(R, symbol), CORVANE_FIELD(R, read),
            CORVANE_FIELD_REQUIRED(R, held),   CORVANE_FIELD_REQUIRED(R, action),
            CORVANE_FIELD(R, proposal_id),     CORVANE_FIELD(R, paper_id),
            CORVANE_FIELD_REQUIRED(R, outcome), CORVANE_FIELD_REQUIRED(R, reason),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

template <>
struct RecordDef<rules::RuleRun> {
    using R = rules::RuleRun;
    static constexpr std::string_view name = "RuleRun";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {CORVANE_FIELD_REQUIRED(R, at_ms), CORVANE_FIELD_REQUIRED(R, mode),
                                        CORVANE_FIELD_REQUIRED(R, views), CORVANE_FIELD_REQUIRED(R, notes)};
        return f;
    }
    static R defaults() { return R{}; }
};

}  // namespace corvane::json_io

namespace corvane::rules {

std::string rule_run_text(const RuleRun& run) { return json_io::write_text(run, false, NumberForm::Stored); }

std::optional<RuleRun> rule_run_from_text(std::string_view text) {
    const std::string_view t = text::trim_ascii(text);
    if (t.empty()) return std::nullopt;
    auto r = json_io::read_text<RuleRun>(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace corvane::rules
