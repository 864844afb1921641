#include "agents/mt_costs/mt_costs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/json/record_io.hpp"
#include "core/text/text.hpp"

using corvane::mt_costs::MtCostsReading;

namespace corvane::json_io {
template <>
struct RecordDef<MtCostsReading> {
    static constexpr std::string_view name = "MtCostsReading";
    static MtCostsReading defaults() { return {}; }
    static std::span<const FieldDef<MtCostsReading>> fields() {
        static const FieldDef<MtCostsReading> f[] = {
            CORVANE_FIELD(MtCostsReading, at_ms),      CORVANE_FIELD(MtCostsReading, spread_points),
            CORVANE_FIELD(MtCostsReading, swap_unit),  CORVANE_FIELD(MtCostsReading, swap_long),
            CORVANE_FIELD(MtCostsReading, swap_short)};
        return f;
    }
};
}  // namespace corvane::json_io

namespace corvane::mt_costs {

namespace {

constexpr std::string_view kTripleNote =
    "MetaTrader doesn't tell the app which night charges three days of swap; Wednesday is assumed unless you change it "
    "(your broker's contract specification says).";
constexpr std::string_view kCommissionNote =
    "MetaTrader's symbol data has no commission; enter your broker's round-trip commission yourself.";
constexpr std::string_view kMeasuredBase =
    "Your broker quotes this market's swap in money, as a percentage or as interest, and MetaTrader's bridge doesn't "
    "say which, so the quote can't be turned into points without guessing.";

std::optional<double> number_field(const QuoteFields& f, std::string_view key) {
    auto it = f.find(key);
    if (it == f.end()) return std::nullopt;
    auto v = text::read_decimal(text::trim(it->second));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

void write_cost(JsonWriter& w, std::string_view key, const std::optional<SourcedCost>& c) {
    w.key(key);
    if (!c) {
        w.null();
        return;
    }
    w.begin_object().field("value", c->value).field("source", c->source).field("at_ms", static_cast<long long>(c->at_ms));
    w.end_object();
}

}  // namespace

std::optional<std::string> market_name_refusal(std::string_view name) {
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f || ch == '|') return std::string("that isn't a symbol MetaTrader could have");
    }
    if (text::char_count(name) > 64) return std::string("a market name is at most 64 characters");
    return std::nullopt;
}

std::string mt_costs_key(std::string_view symbol) { return fmt::format("mt_costs:{}", symbol); }

std::string write_mt_costs_reading(const MtCostsReading& r) { return json_io::write_text(r, false, NumberForm::Stored); }

std::optional<MtCostsReading> read_mt_costs_reading(std::string_view text) {
    auto r = json_io::read_text<MtCostsReading>(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

MtCostsReading reading_from_quote(const QuoteFields& f, std::int64_t now_ms) {
    MtCostsReading r;
    r.at_ms = now_ms;
    const auto bid = number_field(f, "BID"), ask = number_field(f, "ASK"), point = number_field(f, "POINT");
    if (bid && ask && point && *point > 0 && *bid > 0 && *ask >= *bid) {
        r.spread_points = std::round((*ask - *bid) / *point * 10) / 10;
    } else if (auto spread = number_field(f, "SPREAD"); spread && *spread >= 0) {
        r.spread_points = *spread;
    }
    if (auto it = f.find("SWAP_UNIT"); it != f.end()) r.swap_unit = text::to_upper_ascii(text::trim(it->second));
    if (!r.swap_unit.empty()) {
        r.swap_long = number_field(f, "SWAP_LONG");
        r.swap_short = number_field(f, "SWAP_SHORT");
    }
    return r;
}

bool needs_measured_swaps(const std::optional<MtCostsReading>& reading) {
    return reading && !reading->swap_unit.empty() && reading->swap_unit != "POINTS";
}

CostsFillRow costs_fill_row(const RowInputs& in) {
    CostsFillRow row;
    row.symbol = in.symbol;
    row.live = in.live;
    row.triple_note = std::string(kTripleNote);
    row.commission_note = std::string(kCommissionNote);
    const auto& s = in.spreads;
    if (s.samples >= 1) {
        row.spread = SourcedCost{s.typical,
                                 fmt::format("typical of {} quote{} the app recorded (routine worst hour {} points)",
                                             s.samples, s.samples == 1 ? "" : "s", text::number_text(s.worst_routine)),
                                 s.last_ms};
    } else if (in.reading && in.reading->spread_points) {
        row.spread = SourcedCost{*in.reading->spread_points,
                                 "one quote's spread (no spreads recorded yet, so it may not be typical)",
                                 in.reading->at_ms};
    } else {
        row.spread_note = "No spread recorded for this market yet and MetaTrader isn't connected: unknown.";
    }

    if (!in.reading) {
        row.swap_note = "MetaTrader isn't connected and this market's swap was never read: unknown.";
    } else if (in.reading->swap_unit.empty()) {
        row.swap_note = "This EA doesn't report swaps (it needs Gantrel 2.25 or later): unknown.";
    } else if (in.reading->swap_unit == "POINTS") {
        const std::string source = in.live ? "MetaTrader's symbol data, just read"
                                           : "MetaTrader's symbol data, last read (it can change daily)";
        const auto& r = *in.reading;
        if (r.swap_long) row.swap_long = SourcedCost{*r.swap_long, source, r.at_ms};
        if (r.swap_short) row.swap_short = SourcedCost{*r.swap_short, source, r.at_ms};
        if (r.swap_long && r.swap_short)
            row.swap_note = in.live ? "" : "Not connected now: this is the last swap read; brokers change swaps often.";
        else
            row.swap_note = "MetaTrader sent the swap unit but not both swaps: the missing side is unknown.";
    } else {
        auto measured = [&](const std::optional<MeasuredSwap>& m) -> std::optional<SourcedCost> {
            if (!m) return std::nullopt;
            return SourcedCost{m->mean,
                               fmt::format("measured from {} of your closed trades held overnight (last {} days, "
                                           "Wednesday as the triple night)",
                                           m->count, 90),
                               in.now_ms};
        };
        row.swap_long = measured(in.measured_long);
        row.swap_short = measured(in.measured_short);
        const int sides = (row.swap_long ? 1 : 0) + (row.swap_short ? 1 : 0);
        if (sides == 2)
            row.swap_note = fmt::format("{} These swaps are what your own trades paid instead; brokers change swaps often.",
                                        kMeasuredBase);
        else if (sides == 1)
            row.swap_note = fmt::format("{} Only one side could be measured from your own trades; the other is unknown.",
                                        kMeasuredBase);
        else
            row.swap_note = fmt::format("{} Your trades held overnight on it are too few to measure it either ({} per "
                                        "side needed): unknown. Enter it in points yourself if you know it.",
                                        kMeasuredBase, kFewestSwapTrades);
    }
    if (in.connected && !in.live)
        row.swap_note = std::string(
            text::trim(fmt::format("MetaTrader didn't return a quote for {} just now. {}", in.symbol, row.swap_note)));
    return row;
}

std::string costs_fill_rows_json(const std::vector<CostsFillRow>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object().field("symbol", r.symbol);
        write_cost(w, "spread", r.spread);
        w.field("spread_note", r.spread_note);
        write_cost(w, "swap_long", r.swap_long);
        write_cost(w, "swap_short", r.swap_short);
        w.field("swap_note", r.swap_note)
            .key("triple_swap_day")
            .null()
            .field("triple_note", r.triple_note)
            .field("commission_note", r.commission_note)
            .field("live", r.live)
            .end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace corvane::mt_costs
