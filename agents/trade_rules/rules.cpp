#include "agents/trade_rules/rules.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "agents/trade_rules/rules_io.hpp"

namespace corvane::trade_rules {
namespace {

constexpr std::array<std::string_view, 8> kTimeframes = {"M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1"};

std::string_view be_unit_word(BeUnit u) { return u == BeUnit::R ? "r" : "points"; }

std::string_view trail_word(Trail t) {
    switch (t) {
        case Trail::Off: return "off";
        case Trail::Atr: return "atr";
        case Trail::Points: return "points";
        case Trail::Swing: return "swing";
    }
    return "off";
}

bool finite_in(double x, double lo, double hi) { return std::isfinite(x) && x >= lo && x <= hi; }

}  // namespace
}  // namespace corvane::trade_rules

namespace corvane::json_io {

template <>
struct TypeIo<trade_rules::BeUnit> {
    static void read(Source& s, trade_rules::BeUnit& v) {
        if (s.peek() != Kind::String) s.fail_type("variant identifier");
        const std::string w = s.take_string();
        if (w == "r") v = trade_rules::BeUnit::R;
        else if (w == "points") v = trade_rules::BeUnit::Points;
        else s.fail(fmt::format("unknown variant `{}`, expected `r` or `points`", w));
    }
    static void write(JsonSink& w, trade_rules::BeUnit v) { w.string(trade_rules::be_unit_word(v)); }
};

template <>
struct TypeIo<trade_rules::Trail> {
    static void read(Source& s, trade_rules::Trail& v) {
        if (s.peek() != Kind::String) s.fail_type("variant identifier");
        const std::string w = s.take_string();
        if (w == "off") v = trade_rules::Trail::Off;
        else if (w == "atr") v = trade_rules::Trail::Atr;
        else if (w == "points") v = trade_rules::Trail::Points;
        else if (w == "swing") v = trade_rules::Trail::Swing;
        else s.fail(fmt::format("unknown variant `{}`, expected one of `off`, `atr`, `points`, `swing`", w));
    }
    static void write(JsonSink& w, trade_rules::Trail v) { w.string(trade_rules::trail_word(v)); }
};

template <>
struct RecordDef<trade_rules::Rules> {
    using R = trade_rules::Rules;
    static constexpr std::string_view name = "Rules";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD(R, breakeven),      CORVANE_FIELD(R, be_at),          CORVANE_FIELD(R, be_unit),
            CORVANE_FIELD(R, be_buffer_points), CORVANE_FIELD(R, trail),        CORVANE_FIELD(R, trail_from_r),
            CORVANE_FIELD(R, trail_atr),      CORVANE_FIELD(R, atr_period),     CORVANE_FIELD(R, trail_points),
            CORVANE_FIELD(R, trail_bars),     CORVANE_FIELD(R, trail_tf),       CORVANE_FIELD(R, partial1_r),
            CORVANE_FIELD(R, partial1_pct),   CORVANE_FIELD(R, partial2_r),     CORVANE_FIELD(R, partial2_pct),
            CORVANE_FIELD(R, be_after_partial), CORVANE_FIELD(R, time_stop_hours), CORVANE_FIELD(R, time_stop_r),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

void read_trade_rules(Source& s, trade_rules::Rules& v) { read_record(s, v); }
void write_trade_rules(JsonSink& w, const trade_rules::Rules& v) { write_record(w, v); }

}  // namespace corvane::json_io

namespace corvane::trade_rules {

bool is_trail_timeframe(std::string_view tf) {
    for (auto t : kTimeframes)
        if (t == tf) return true;
    return false;
}

Result<Rules> rules_from_text(std::string_view text) { return json_io::read_text<Rules>(text); }
Result<Rules> rules_from_value(const Json& value) { return json_io::read_value<Rules>(value); }

std::string rules_json_text(const Rules& r) {
    JsonWriter w(-1, kPlainFloat);
    w.begin_object();
    w.field("breakeven", r.breakeven).field("be_at", r.be_at).field("be_unit", be_unit_word(r.be_unit));
    w.field("be_buffer_points", r.be_buffer_points).field("trail", trail_word(r.trail));
    w.field("trail_from_r", r.trail_from_r).field("trail_atr", r.trail_atr);
    if (r.atr_period != 14) w.field("atr_period", r.atr_period);
    w.field("trail_points", r.trail_points).field("trail_bars", r.trail_bars).field("trail_tf", r.trail_tf);
    w.field("partial1_r", r.partial1_r).field("partial1_pct", r.partial1_pct);
    w.field("partial2_r", r.partial2_r).field("partial2_pct", r.partial2_pct);
    w.field("be_after_partial", r.be_after_partial);
    w.field("time_stop_hours", r.time_stop_hours).field("time_stop_r", r.time_stop_r);
    w.end_object();
    return w.take();
}

Status validate_rules(const Rules& r) {
    if (r.breakeven) {
        const bool in_r = r.be_unit == BeUnit::R;
        const double limit = in_r ? 20 : 100000;
        if (!(std::isfinite(r.be_at) && r.be_at > 0 && r.be_at <= limit))
            return fail(fmt::format("breakeven must trigger above 0 and at most {} {}", in_r ? "20" : "100000",
                                    in_r ? "R" : "points"));
    }
    if (!finite_in(r.be_buffer_points, 0, 10000)) return fail("the breakeven buffer must be 0-10,000 points");
    if (!finite_in(r.trail_from_r, 0, 20)) return fail("trailing must start at 0-20 R");
    bool check_tf = true;
    switch (r.trail) {
        case Trail::Off: check_tf = false; break;
        case Trail::Atr:
            if (!finite_in(r.trail_atr, 0.1, 20)) return fail("the ATR trail must be 0.1-20 ATRs");
            if (r.atr_period < 2 || r.atr_period > 200) return fail("the ATR period must be 2-200 bars");
            break;
        case Trail::Points:
            if (!finite_in(r.trail_points, 1, 100000)) return fail("the points trail must be 1-100,000 points");
            break;
        case Trail::Swing:
            if (r.trail_bars < 2 || r.trail_bars > 100) return fail("the swing trail must look back 2-100 bars");
            break;
    }
    if (check_tf && !is_trail_timeframe(r.trail_tf))
        return fail("the trailing timeframe must be one of M1, M5, M15, M30, H1, H4, D1, W1");
    const double levels[2] = {r.partial1_r, r.partial2_r};
    const double pcts[2] = {r.partial1_pct, r.partial2_pct};
    for (int i = 0; i < 2; ++i) {
        if (!finite_in(levels[i], 0, 20) || !finite_in(pcts[i], 0, 99))
            return fail(fmt::format("partial close {} must be at 0-20 R and close 0-99%", i + 1));
        if (levels[i] <= 0 && pcts[i] > 0) return fail(fmt::format("partial close {} needs a level above 0 R", i + 1));
    }
    if (r.partial2_pct > 0) {
        if (!(r.partial1_pct > 0)) return fail("set the first partial close before the second");
        if (!(r.partial2_r > r.partial1_r)) return fail("the second partial close must be further out than the first");
        if (!(r.partial1_pct + r.partial2_pct < 100))
            return fail("the two partial closes must leave part of the trade open (together under 100%)");
    }
    if (r.partial1_pct <= 0 && r.be_after_partial) return fail("breakeven after the partial close needs a partial close");
    if (!finite_in(r.time_stop_hours, 0, 720) || !finite_in(r.time_stop_r, -5, 20))
        return fail("the time stop must be 0-720 hours and -5 to 20 R");
    return {};
}

std::string fixed_decimals(double x, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return fmt::format("{:.{}f}", x, decimals);
    return std::string(buf, r.ptr);
}

std::string format_trimmed_number(double x) {
    std::string s = fixed_decimals(x, 2);
    if (s.find('.') == std::string::npos) return s;  // inf, nan
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string trail_method_text(const Rules& r) {
    switch (r.trail) {
        case Trail::Off: return {};
        case Trail::Atr:
            if (r.atr_period == 14) return fmt::format("{}\u00d7ATR {}", format_trimmed_number(r.trail_atr), r.trail_tf);
            return fmt::format("{}\u00d7ATR({}) {}", format_trimmed_number(r.trail_atr), r.atr_period, r.trail_tf);
        case Trail::Points: return fmt::format("{}-point", format_trimmed_number(r.trail_points));
        case Trail::Swing: return fmt::format("{}-bar {} swing", r.trail_bars, r.trail_tf);
    }
    return {};
}

std::string plan_text(const Rules& r) {
    std::string out;
    auto add = [&out](const std::string& item) {
        if (!out.empty()) out += " \u00b7 ";
        out += item;
    };
    if (r.breakeven)
        add(r.be_unit == BeUnit::R ? fmt::format("BE at {}R", format_trimmed_number(r.be_at))
                                   : fmt::format("BE at {} points", format_trimmed_number(r.be_at)));
    if (r.partial1_pct > 0)
        add(fmt::format("close {}% at {}R", format_trimmed_number(r.partial1_pct), format_trimmed_number(r.partial1_r)));
    if (r.partial2_pct > 0)
        add(fmt::format("{}% at {}R", format_trimmed_number(r.partial2_pct), format_trimmed_number(r.partial2_r)));
    if (r.be_after_partial) add("then BE");
    if (r.trail != Trail::Off) {
        const std::string start =
            r.trail_from_r > 0 ? fmt::format(" from {}R", format_trimmed_number(r.trail_from_r)) : std::string();
        add(fmt::format("{} trail{}", trail_method_text(r), start));
    }
    if (r.time_stop_hours > 0)
        add(fmt::format("close after {}h below {}R", format_trimmed_number(r.time_stop_hours),
                        format_trimmed_number(r.time_stop_r)));
    return out.empty() ? std::string("does nothing") : out;
}

}  // namespace corvane::trade_rules
