#include "engine/wire/command.hpp"

#include <fmt/format.h>

#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string symbol_or_all(const std::optional<std::string>& s) {
    if (!s) return std::string(wire::kAllSymbols);
    return clean_wire_text(*s);
}

std::string_view scope_word(Scope s) {
    switch (s) {
        case Scope::All: return wire::kScopeAll;
        case Scope::Open: return wire::kScopeOpen;
        case Scope::Pending: return wire::kScopePending;
    }
    return wire::kScopeAll;
}

}  // namespace

std::string_view side_word(Side side) { return side == Side::Sell ? wire::kSell : wire::kBuy; }

bool is_trade_kind(const EngineCommand& c) {
    return std::holds_alternative<cmd::CloseAll>(c) || std::holds_alternative<cmd::Modify>(c) ||
           std::holds_alternative<cmd::ClosePartial>(c) || std::holds_alternative<cmd::Order>(c);
}

std::string_view command_kind_name(const EngineCommand& c) {
    static constexpr std::string_view names[] = {"Account", "Positions", "Quote",    "Bars",
                                                 "Snapshot", "History",  "Symbols",  "Ticks",
                                                 "Unticks", "CloseAll", "Modify",   "ClosePartial",
                                                 "Order"};
    return names[c.index()];
}

std::string clean_wire_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = utf8_next(text, i);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'"' || cp == U'@' || cp == U'|')
            continue;
        utf8_append(out, cp);
    }
    return std::string(trim_unicode(out));
}

std::string format_wire_number(double value) {
    std::string s = fmt::format("{:.5f}", value);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s.empty() || s == "-") return "0";
    return s;
}

std::string encode_command(const EngineCommand& command, std::string_view id) {
    auto num = [](double v) { return format_wire_number(v); };
    return std::visit(
        Overload{
            [](const cmd::Account&) { return std::string(wire::kAccount); },
            [](const cmd::Positions& c) {
                std::string_view verb = c.scope == Scope::Open      ? wire::kPositionsOpen
                                        : c.scope == Scope::Pending ? wire::kPositionsPending
                                                                    : wire::kPositions;
                return fmt::format("{}|{}", verb, symbol_or_all(c.symbol));
            },
            [](const cmd::Quote& c) { return fmt::format("QUOTE|{}", clean_wire_text(c.symbol)); },
            [](const cmd::Bars& c) {
                if (c.shift == 0)
                    return fmt::format("BARS|{}|{}|{}", clean_wire_text(c.symbol),
                                       clean_wire_text(c.timeframe), c.count);
                return fmt::format("BARS|{}|{}|{}|{}", clean_wire_text(c.symbol),
                                   clean_wire_text(c.timeframe), c.count, c.shift);
            },
            [&](const cmd::Snapshot& c) {
                std::string sym = clean_wire_text(c.symbol);
                if (auto* o = std::get_if<cmd::OrderProbe>(&c.probe))
                    return fmt::format("SNAPSHOT|{}|ORDER|{}|{}|{}", sym, side_word(o->side),
                                       num(o->lots), o->sl_points);
                if (auto* m = std::get_if<cmd::ModifyProbe>(&c.probe))
                    return fmt::format("SNAPSHOT|{}|MODIFY|{}|{}", sym, m->ticket, num(m->new_sl));
                return fmt::format("SNAPSHOT|{}", sym);
            },
            [](const cmd::History& c) {
                return fmt::format("HISTORY|{}|{}", c.count, symbol_or_all(c.symbol));
            },
            [](const cmd::Symbols& c) { return fmt::format("SYMBOLS|{}|{}", c.offset, c.count); },
            [](const cmd::Ticks& c) {
                return fmt::format("TICKS|{}|{}|{}", clean_wire_text(c.symbol), c.first, c.second);
            },
            [](const cmd::Unticks& c) { return fmt::format("UNTICKS|{}", symbol_or_all(c.symbol)); },
            [&](const cmd::CloseAll& c) {
                return fmt::format("CLOSEALL|{}|{}|{}|{}|{}|{}", symbol_or_all(c.symbol),
                                   scope_word(c.scope), num(c.first), num(c.second), c.number, id);
            },
            [&](const cmd::Modify& c) {
                return fmt::format("MODIFY|{}|{}|{}", c.ticket,
                                   c.stop_loss ? num(*c.stop_loss) : std::string(wire::kUnset),
                                   c.take_profit ? num(*c.take_profit) : std::string(wire::kUnset));
            },
            [&](const cmd::ClosePartial& c) {
                return fmt::format("CLOSEPARTIAL|{}|{}", c.ticket, num(c.lots));
            },
            [&](const cmd::Order& c) {
                std::string comment = c.comment ? clean_wire_text(*c.comment)
                                                : fmt::format("{}{}", wire::kCommentPrefix, id);
                return fmt::format("{}|{}|{}|{}|{}|{}|{}", side_word(c.side),
                                   clean_wire_text(c.symbol), num(c.lots), c.sl_points,
                                   c.tp_points, c.magic, cut_chars(comment, wire::kCommentMaxChars));
            },
        },
        command);
}

}  // namespace corvane::engine
