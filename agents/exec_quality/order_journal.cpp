#include "agents/exec_quality/order_journal.hpp"

#include <algorithm>
#include <charconv>

#include "agents/journal/trades_csv.hpp"
#include "agents/performance/stats.hpp"
#include "agents/records/record_helpers.hpp"

namespace corvane::exec_quality {

namespace {

// Shortest decimal text that reads back to the same number: 1 -> "1", 0.1 -> "0.1".
std::string lots_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

}  // namespace

std::string exec_origin_label(std::string_view key) {
    if (key == "phone") return "Your phone";
    if (key == "portfolio") return "Trend portfolio";
    if (key == "other") return "Other app actions";
    return performance::origin_label(key);
}

std::string order_type_label(std::string_view key) {
    if (key == "app_market") return "Market order sent by the app";
    if (key == "outside") return "Placed outside the app (type not recorded)";
    if (key == "market") return "Market entry";
    if (key == "close") return "Close";
    if (key == "partial_close") return "Partial close";
    if (key == "modify") return "Stop / target change";
    if (key == "close_all") return "Close all";
    return std::string(key);
}

std::string order_journal_csv(const std::vector<OrderRow>& rows) {
    std::vector<const OrderRow*> order;
    order.reserve(rows.size());
    for (const auto& r : rows) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const OrderRow* a, const OrderRow* b) {
        if (a->sent_ms != b->sent_ms) return a->sent_ms < b->sent_ms;
        return a->command_id < b->command_id;
    });
    using records::csv_field;
    std::string out(kOrderJournalHeader);
    out += '\n';
    out.reserve(out.size() + rows.size() * 160);
    for (const OrderRow* r : order) {
        // Every text cell is guarded: states, fill states and sides come from Expert Advisor
        // replies and statements, so none is trusted to be a plain word.
        out += csv_field(r->command_id);
        out += ',';
        out += journal::utc_timestamp_text(r->sent_ms);
        out += ',';
        out += csv_field(exec_origin_label(r->source_key));
        out += ',';
        out += csv_field(order_type_label(r->order_type));
        out += ',';
        if (r->symbol) out += csv_field(*r->symbol);
        out += ',';
        if (r->side) out += csv_field(*r->side);
        out += ',';
        out += csv_field(r->account_label);
        out += ',';
        out += csv_field(r->session);
        out += ',';
        out += csv_field(r->strategy_label);
        out += ',';
        out += csv_field(r->state);
        out += ',';
        out += csv_field(r->outcome);
        out += ',';
        if (r->latency_ms) out += std::to_string(*r->latency_ms);
        out += ',';
        if (r->fill_state) out += csv_field(*r->fill_state);
        out += ',';
        if (r->filled_lots) out += lots_text(*r->filled_lots);
        out += ',';
        if (r->remaining_lots) out += lots_text(*r->remaining_lots);
        out += ',';
        out += csv_field(r->reason);
        out += '\n';
    }
    return out;
}

}  // namespace corvane::exec_quality
