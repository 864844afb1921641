#include "agents/brief/technicals.hpp"

#include <cmath>

#include "core/json/record_io.hpp"

namespace corvane::json_io {

using brief::Pivots;
using brief::Range;
using brief::SymbolTechnicals;
using market::PanelConsensus;
using market::Timeframe;
using market::Trend;

template <>
struct TypeIo<Trend> {
    static void read(Source& s, Trend& v) {
        if (s.peek() != Kind::String) s.fail_type("a string");
        std::string word = s.take_string();
        if (word == "up") v = Trend::Up;
        else if (word == "down") v = Trend::Down;
        else if (word == "range") v = Trend::Range;
        else s.fail(fmt::format("unknown variant `{}`, expected one of `up`, `down`, `range`", word));
    }
    static void write(JsonSink& w, Trend v) { w.string(market::trend_word(v)); }
};

template <>
struct RecordDef<Range> {
    static constexpr std::string_view name = "Range";
    static Range defaults() { return Range{}; }
    static std::span<const FieldDef<Range>> fields() {
        static const FieldDef<Range> f[] = {
            CORVANE_FIELD_REQUIRED(Range, high),
            CORVANE_FIELD_REQUIRED(Range, low),
            CORVANE_FIELD(Range, close),
        };
        return f;
    }
};

template <>
struct RecordDef<Pivots> {
    static constexpr std::string_view name = "Pivots";
    static Pivots defaults() { return Pivots{}; }
    static std::span<const FieldDef<Pivots>> fields() {
        static const FieldDef<Pivots> f[] = {
            CORVANE_FIELD_REQUIRED(Pivots, p),  CORVANE_FIELD_REQUIRED(Pivots, r1), CORVANE_FIELD_REQUIRED(Pivots, r2),
            CORVANE_FIELD_REQUIRED(Pivots, s1), CORVANE_FIELD_REQUIRED(Pivots, s2),
        };
        return f;
    }
};

namespace {
// The consensus score is a whole number in the stored form.
void read_consensus_score(Source& s, PanelConsensus& c) {
    std::int32_t v = 0;
    TypeIo<std::int32_t>::read(s, v);
    c.score = v;
}
void write_consensus_score(JsonSink& w, const PanelConsensus& c) {
    w.integer(std::isfinite(c.score) ? static_cast<std::int64_t>(std::llround(c.score)) : 0);
}
}  // namespace

template <>
struct RecordDef<PanelConsensus> {
    static constexpr std::string_view name = "Consensus";
    static PanelConsensus defaults() { return PanelConsensus{}; }
    static std::span<const FieldDef<PanelConsensus>> fields() {
        static const FieldDef<PanelConsensus> f[] = {
            CORVANE_FIELD_REQUIRED(PanelConsensus, bullish),
            CORVANE_FIELD_REQUIRED(PanelConsensus, bearish),
            CORVANE_FIELD_REQUIRED(PanelConsensus, neutral),
            FieldDef<PanelConsensus>{"score", &read_consensus_score, &write_consensus_score, true},
            CORVANE_FIELD_REQUIRED(PanelConsensus, label),
        };
        return f;
    }
};

template <>
struct RecordDef<Timeframe> {
    static constexpr std::string_view name = "Timeframe";
    static Timeframe defaults() {
        Timeframe t;
        t.structure.clear();  // an absent structure reads as empty text
        return t;
    }
    static std::span<const FieldDef<Timeframe>> fields() {
        static const FieldDef<Timeframe> f[] = {
            CORVANE_FIELD_REQUIRED(Timeframe, timeframe),
            CORVANE_FIELD_REQUIRED(Timeframe, bars),
            CORVANE_FIELD_REQUIRED(Timeframe, last_time),
            CORVANE_FIELD_REQUIRED(Timeframe, close),
            CORVANE_FIELD(Timeframe, ema20),
            CORVANE_FIELD(Timeframe, ema50),
            CORVANE_FIELD(Timeframe, ema200),
            CORVANE_FIELD(Timeframe, rsi14),
            CORVANE_FIELD(Timeframe, atr14),
            CORVANE_FIELD(Timeframe, macd_hist),
            CORVANE_FIELD_REQUIRED(Timeframe, trend),
            CORVANE_FIELD(Timeframe, change_1_pct),
            CORVANE_FIELD(Timeframe, change_5_pct),
            CORVANE_FIELD_REQUIRED(Timeframe, resistance),
            CORVANE_FIELD_REQUIRED(Timeframe, support),
            CORVANE_FIELD(Timeframe, adx14),
            CORVANE_FIELD(Timeframe, bb_width_pct),
            CORVANE_FIELD(Timeframe, bb_position),
            CORVANE_FIELD(Timeframe, squeeze),
            CORVANE_FIELD(Timeframe, atr_rank_pct),
            CORVANE_FIELD(Timeframe, structure),
            CORVANE_FIELD(Timeframe, efficiency),
            CORVANE_FIELD(Timeframe, regime),
            CORVANE_FIELD_OMIT_EMPTY(Timeframe, panel),
            CORVANE_FIELD_OMIT_NULL(Timeframe, panel_consensus),
        };
        return f;
    }
};

template <>
struct RecordDef<SymbolTechnicals> {
    static constexpr std::string_view name = "SymbolTechnicals";
    static SymbolTechnicals defaults() { return SymbolTechnicals{}; }
    static std::span<const FieldDef<SymbolTechnicals>> fields() {
        static const FieldDef<SymbolTechnicals> f[] = {
            CORVANE_FIELD_REQUIRED(SymbolTechnicals, symbol),
            CORVANE_FIELD_REQUIRED(SymbolTechnicals, digits),
            CORVANE_FIELD_REQUIRED(SymbolTechnicals, timeframes),
            CORVANE_FIELD(SymbolTechnicals, pivots),
            CORVANE_FIELD(SymbolTechnicals, daily_atr_pct),
            CORVANE_FIELD(SymbolTechnicals, error),
            CORVANE_FIELD(SymbolTechnicals, prev_day),
            CORVANE_FIELD(SymbolTechnicals, prev_week),
            CORVANE_FIELD(SymbolTechnicals, realized_vol_pct),
            CORVANE_FIELD(SymbolTechnicals, expected_range),
            CORVANE_FIELD(SymbolTechnicals, score),
            CORVANE_FIELD(SymbolTechnicals, score_label),
            FieldDef<SymbolTechnicals>{"closes_d1", &MemberIo<&SymbolTechnicals::closes_d1>::read,
                                       &MemberIo<&SymbolTechnicals::closes_d1>::write, false,
                                       [](const SymbolTechnicals&) { return true; }},
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::brief {

Json symbol_technicals_value(const std::vector<SymbolTechnicals>& list) { return json_io::write_value(list); }

std::string symbol_technicals_json(const std::vector<SymbolTechnicals>& list) {
    return to_json(symbol_technicals_value(list));
}

Result<std::vector<SymbolTechnicals>> read_symbol_technicals(std::string_view text) {
    return json_io::read_text<std::vector<SymbolTechnicals>>(text);
}

Result<std::vector<SymbolTechnicals>> read_symbol_technicals_value(const Json& value) {
    return json_io::read_value<std::vector<SymbolTechnicals>>(value);
}

std::optional<SymbolTechnicals> read_technical_snapshot(std::string_view text) {
    auto r = json_io::read_text<SymbolTechnicals>(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

Json technical_snapshot_value(const SymbolTechnicals& snapshot) { return json_io::write_value(snapshot); }

}  // namespace corvane::brief
