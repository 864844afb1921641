#include "agents/statement/statement.hpp"

#include "core/json/json.hpp"

namespace corvane::statement {

std::string_view error_kind_name(StatementErrorKind kind) {
    switch (kind) {
        case StatementErrorKind::not_a_statement: return "not_a_statement";
        case StatementErrorKind::too_large: return "too_large";
        case StatementErrorKind::cancelled: return "cancelled";
        case StatementErrorKind::unreadable: return "unreadable";
    }
    return "unreadable";
}

namespace {

void write_header(JsonWriter& w, const StatementHeader& h) {
    w.begin_object()
        .field("platform", h.platform)
        .field("login", h.login)
        .field("server", h.server)
        .field("currency", h.currency)
        .field("company", h.company)
        .field("name", h.name)
        .field("account_type", h.account_type)
        .field("margin_text", h.margin_text)
        .field("report_date", h.report_date)
        .end_object();
}

void write_trade(JsonWriter& w, const StatementTrade& t) {
    w.begin_object()
        .field("position_id", t.position_id)
        .field("deal_id", t.deal_id)
        .field("from_order", t.from_order)
        .field("symbol", t.symbol)
        .field("side", t.side)
        .field("comment", t.comment)
        .field("location", t.location);
    w.key("notes").strings(t.notes);
    w.field("pos_state", t.pos_state)
        .field("key", static_cast<long long>(t.key))
        .field("lots", t.lots)
        .field("open_price", t.open_price)
        .field("close_price", t.close_price)
        .field("sl", t.sl)
        .field("tp", t.tp)
        .field("profit", t.profit)
        .field("swap", t.swap)
        .field("commission", t.commission)
        .field("fee", t.fee)
        .field("open_ms", static_cast<long long>(t.open_ms))
        .field("close_ms", static_cast<long long>(t.close_ms))
        .end_object();
}

}  // namespace

std::string statement_to_json(const ParsedStatement& s, int indent) {
    JsonWriter w(indent);
    w.begin_object();
    w.field("stated_balance", s.stated_balance);
    w.key("period_from_ms");
    s.period_from_ms ? w.value(static_cast<long long>(*s.period_from_ms)) : w.null();
    w.key("period_to_ms");
    s.period_to_ms ? w.value(static_cast<long long>(*s.period_to_ms)) : w.null();
    w.field("parser", s.parser)
        .field("encoding", s.encoding)
        .field("decimal", s.decimal)
        .field("separator", s.separator)
        .field("margin_mode", s.margin_mode);
    w.key("header");
    write_header(w, s.header);
    w.key("trades").begin_array();
    for (const auto& t : s.trades) write_trade(w, t);
    w.end_array();
    w.key("cash_flows").begin_array();
    for (const auto& c : s.cash_flows) {
        w.begin_object()
            .field("kind", c.kind)
            .field("comment", c.comment)
            .field("location", c.location)
            .field("deal_id", static_cast<long long>(c.deal_id))
            .field("amount", c.amount)
            .field("time_ms", static_cast<long long>(c.time_ms))
            .end_object();
    }
    w.end_array();
    w.key("row_outcomes").begin_array();
    for (const auto& r : s.row_outcomes) {
        w.begin_object()
            .field("location", r.location)
            .field("status", r.status)
            .field("message", r.message)
            .end_object();
    }
    w.end_array();
    w.key("checks").begin_array();
    for (const auto& c : s.checks) {
        w.begin_object()
            .field("name", c.name)
            .field("level", c.level)
            .field("note", c.note)
            .field("stated", c.stated)
            .field("computed", c.computed)
            .field("tolerance", c.tolerance)
            .field("ok", c.ok)
            .end_object();
    }
    w.end_array();
    w.key("sections").strings(s.sections);
    w.key("missing_sections").strings(s.missing_sections);
    w.key("notes").strings(s.notes);
    w.field("rows_read", static_cast<unsigned long long>(s.rows_read))
        .field("decimal_guessed", s.decimal_guessed)
        .field("times_to_minute", s.times_to_minute)
        .field("source_kind", static_cast<unsigned>(s.source_kind))
        .end_object();
    return w.take();
}

}  // namespace corvane::statement
