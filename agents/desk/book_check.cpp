#include "agents/desk/book_check.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/instruments/instruments.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::desk {
namespace {

void finite_or_null(JsonWriter& w, std::string_view key, std::optional<double> v) {
    w.key(key);
    if (v && std::isfinite(*v)) w.value(*v);
    else w.null();
}

void write_map(JsonWriter& w, std::string_view key, const std::map<std::string, std::int32_t>& m) {
    w.key(key).begin_object();
    for (const auto& [name, n] : m) w.field(name, n);
    w.end_object();
}

std::string price_or_none(double v) { return v > 0 ? text::number_text(v) : std::string("none"); }

}  // namespace

void write_checkup_json(JsonWriter& w, const CheckupReport& r) {
    w.begin_object().field("at_ms", r.at_ms);
    finite_or_null(w, "equity", r.equity);
    w.key("positions").begin_array();
    for (const auto& p : r.positions) {
        w.begin_object().field("ticket", p.ticket).field("symbol", p.symbol).field("side", p.side);
        finite_or_null(w, "lots", p.lots);
        finite_or_null(w, "open", p.open);
        finite_or_null(w, "sl", p.sl);
        finite_or_null(w, "tp", p.tp);
        finite_or_null(w, "price", p.price);
        finite_or_null(w, "profit", p.profit);
        finite_or_null(w, "r", p.r);
        w.field("zone", p.zone);
        finite_or_null(w, "risk_money", p.risk_money);
        finite_or_null(w, "risk_pct", p.risk_pct);
        w.field("score", p.score).field("score_label", p.score_label).field("agrees", p.agrees);
        finite_or_null(w, "hours_open", p.hours_open);
        w.key("events").strings(p.events).key("notes").strings(p.notes).end_object();
    }
    w.end_array();
    finite_or_null(w, "heat_pct", r.heat_pct);
    w.field("unstopped", r.unstopped);
    write_map(w, "exposure", r.exposure);
    write_map(w, "cap_exposure", r.cap_exposure);
    w.key("notes").strings(r.notes).end_object();
}

std::string checkup_json(const CheckupReport& report) {
    JsonWriter w;
    write_checkup_json(w, report);
    return w.take();
}

std::string book_check_text(const CheckupReport& r) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Book check (code, no AI): {} open position(s); open risk {}{}.", r.positions.size(),
                                r.heat_pct ? fmt::format("{:.1f}% of equity", *r.heat_pct) : std::string("unknown"),
                                r.unstopped > 0 ? fmt::format(" plus {} without a stop", r.unstopped) : std::string()));
    if (!r.exposure.empty()) {
        std::vector<std::string> parts;
        for (const auto& [name, n] : r.exposure)
            parts.push_back(fmt::format("{} {} x{}", n > 0 ? "long" : "short", name, std::abs(n)));
        lines.push_back(fmt::format("Net exposure: {}.", fmt::join(parts, ", ")));
    }
    for (const auto& n : r.notes) lines.push_back("! " + n);
    for (const auto& p : r.positions) {
        std::string line = fmt::format("#{} {} {} {} lots @ {} SL {} TP {} now {} P/L {:+.2f}", p.ticket, p.side, p.symbol,
                                       text::number_text(p.lots), text::number_text(p.open), price_or_none(p.sl),
                                       price_or_none(p.tp), text::number_text(p.price), p.profit);
        if (p.r) line += fmt::format(" ({:+.2f}R)", *p.r);
        if (p.risk_pct) line += fmt::format(", risk {:.1f}%", *p.risk_pct);
        if (p.score) line += fmt::format(", score {:+} {}", *p.score, p.score_label);
        if (p.hours_open) line += fmt::format(", open {:.0f}h", *p.hours_open);
        lines.push_back(std::move(line));
        for (const auto& n : p.notes) lines.push_back("   - " + n);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\n";
        out += lines[i];
    }
    return out;
}

std::vector<Leg> pair_legs(std::string_view symbol, int sign) {
    const auto c = instruments::symbol_currencies(symbol);
    if (c.size() == 1) return {{c[0], -sign}};
    if (c.size() == 2) return {{c[0], sign}, {c[1], -sign}};
    return {};
}

std::vector<Leg> class_legs(std::string_view symbol, int sign) {
    const std::string key = instruments::symbol_key(symbol);
    const std::string_view cls = instruments::instrument_class_of(key);
    if (cls == "Metals") {
        std::vector<Leg> out = {{"Metals", sign}};
        if (key.size() >= 6) {
            const std::string quote = key.substr(3, 3);
            if (instruments::currency_name(quote)) out.push_back({quote, -sign});
        }
        return out;
    }
    if (cls == "Indices") return {{"Indices", sign}};
    return pair_legs(symbol, sign);
}

std::vector<Leg> currency_legs(std::string_view symbol, std::string_view side) {
    const int sign = text::to_lower_ascii(side) == "buy" ? 1 : -1;
    std::vector<Leg> out = class_legs(symbol, sign);
    for (Leg& leg : pair_legs(symbol, sign))
        if (std::find(out.begin(), out.end(), leg) == out.end()) out.push_back(std::move(leg));
    return out;
}

void rebuild_exposure(CheckupReport& r) {
    r.exposure.clear();
    r.cap_exposure.clear();
    for (const auto& p : r.positions) {
        const int sign = text::to_lower_ascii(p.side) == "buy" ? 1 : -1;
        for (const Leg& l : class_legs(p.symbol, sign)) r.exposure[l.name] += l.sign;
        for (const Leg& l : currency_legs(p.symbol, p.side)) r.cap_exposure[l.name] += l.sign;
    }
    std::erase_if(r.exposure, [](const auto& e) { return e.second == 0; });
    std::erase_if(r.cap_exposure, [](const auto& e) { return e.second == 0; });
}

}  // namespace corvane::desk
