#include "agents/exec_quality/order_rows.hpp"

#include <algorithm>
#include <charconv>

#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/performance/stats.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kFinishReceipt =
    "UPDATE phone_trade_receipts SET status = ?3, ok = ?4, message = ?5, updated_ms = ?6 WHERE pairing = ?1 AND "
    "req_id = ?2 AND status IN ('received','dispatched')";

std::vector<std::string_view> split_bar(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto bar = s.find('|', start);
        out.push_back(s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return out;
        start = bar + 1;
    }
}

// A decimal number as the wire writes lot sizes.
std::optional<double> wire_number(std::string_view s) {
    s = text::trim_ascii(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::string source_key(std::string_view source, const std::optional<std::string>& model) {
    const std::string m = model.value_or("");
    const bool rule_model = m.starts_with("rule: ");
    if (source == "manual" || source == "companion") return "app";
    if (source == "phone" || source == "mobile") return "phone";
    if (source == "rules") return "rules";
    if (source == "lead" || source == "auto") {
        if (m == "trend desk (code)") return "trend";
        if (m == "trend portfolio (code)") return "portfolio";
        if (rule_model) return "rules";
        return std::string(source);
    }
    if (source == "trend") {
        if (m == "trend portfolio (code)") return "portfolio";
        if (rule_model) return "rules";
        return "trend";
    }
    return "other";
}

template <class T>
bool listed(const std::vector<T>& list, const T& v) {
    return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
}

bool keep(const OrderRow& o, const OrderContext& cx) {
    const auto& c = cx.conditions;
    std::int64_t offset = 0;
    if (cx.clock) {
        if (o.account_id && cx.clock->account_offsets) {
            if (auto it = cx.clock->account_offsets->find(*o.account_id); it != cx.clock->account_offsets->end())
                offset = it->second;
            else
                offset = cx.clock->broker_offset_s.value_or(0);
        } else {
            offset = cx.clock->broker_offset_s.value_or(0);
        }
    }
    const std::int64_t broker_ms = o.sent_ms + offset * 1000;
    if (cx.from_ms && broker_ms < *cx.from_ms) return false;
    if (cx.to_ms && broker_ms >= *cx.to_ms) return false;
    if (c.earliest_ms && broker_ms < *c.earliest_ms) return false;
    if (cx.clock && cx.clock->account_ids) {
        const auto& ids = *cx.clock->account_ids;
        if (!o.account_id || std::find(ids.begin(), ids.end(), *o.account_id) == ids.end()) return false;
    }
    if (!c.symbols.empty() && (!o.symbol || !listed(c.symbols, *o.symbol))) return false;
    if (c.side && (!o.side || *o.side != *c.side)) return false;
    if (!c.sources.empty()) {
        std::string s = o.source_key == "phone" ? "app" : o.source_key == "portfolio" ? "trend" : o.source_key;
        if (!listed(c.sources, s)) return false;
    }
    if (!c.sessions.empty()) {
        bool ok = listed(c.sessions, o.session);
        if (!ok && o.session == "London + New York")
            ok = listed(c.sessions, std::string("London")) || listed(c.sessions, std::string("New York"));
        if (!ok) return false;
    }
    if (!listed(c.strategy_keys, o.strategy_key)) return false;
    if (!c.strategy_kinds.empty() && (!o.strategy_kind || !listed(c.strategy_kinds, *o.strategy_kind))) return false;
    if (!c.ref_ids.empty() && (!o.ref_id || !listed(c.ref_ids, *o.ref_id))) return false;
    return true;
}

}  // namespace

std::string order_type_of_wire(std::string_view wire) {
    const auto fields = split_bar(wire);
    const std::string_view head = fields.front();
    if (head == "BUY" || head == "SELL") return "market";
    if (head == "MODIFY") return "modify";
    if (head == "CLOSEALL") return "close_all";
    if (head == "CLOSEPARTIAL") {
        auto lots = fields.size() > 2 ? wire_number(fields[2]) : std::nullopt;
        return lots && *lots >= 100'000'000.0 ? "close" : "partial_close";
    }
    return "other";
}

bool is_requote(std::string_view message, std::optional<std::string_view> code) {
    const std::string upper = text::to_upper_ascii(message);
    for (std::string_view w : {"OFF_QUOTES", "REQUOTE", "PRICE_CHANGED", "TIMEOUT"})
        if (upper.find(w) != std::string::npos) return true;
    if (!code) return false;
    std::size_t i = 0;
    while (i <= code->size()) {
        std::size_t j = i;
        while (j < code->size() && (*code)[j] >= '0' && (*code)[j] <= '9') ++j;
        const std::string_view piece = code->substr(i, j - i);
        if (piece == "136" || piece == "138" || piece == "135" || piece == "128") return true;
        i = j + 1;
    }
    return false;
}

std::string error_reason(const std::optional<OrderReply>& reply, const std::optional<std::string>& ack) {
    if (reply && reply->error) {
        std::string out = reply->message.value_or("");
        if (!reply->code.empty()) {
            if (!out.empty()) out += ' ';
            out += reply->code;
        }
        return out;
    }
    return ack ? text::truncate_chars(*ack, 120) : std::string();
}

std::optional<OrderRow> order_row_next(const EngineCommand& cmd, const OrderContext& cx) {
    OrderRow o;
    o.command_id = cmd.id;
    o.state = cmd.state;
    o.sent_ms = cmd.created_at;
    o.filled_lots = cmd.filled_lots;
    o.remaining_lots = cmd.remaining_lots;
    o.fill_state = cmd.fill_state;

    const auto fields = split_bar(cmd.wire);
    o.order_type = order_type_of_wire(cmd.wire);
    if (o.order_type == "market") {
        o.side = std::string(fields.front());
        if (fields.size() > 1) o.symbol = spread_symbol_key(fields[1]);
    }

    const StratIntent* intent = nullptr;
    std::optional<std::string> model;
    if (cx.index) {
        if (auto it = cx.index->intents_by_command.find(cmd.id); it != cx.index->intents_by_command.end()) {
            intent = &it->second;
            if (intent->proposal_id)
                if (auto m = cx.index->proposal_models.find(*intent->proposal_id); m != cx.index->proposal_models.end())
                    model = m->second;
        }
    }

    std::optional<OrderReply> reply;
    if (cmd.ack && cx.read_reply) reply = cx.read_reply(*cmd.ack);

    if (intent && intent->account_id) {
        o.account_id = intent->account_id;
    } else if (reply && reply->account && cx.index) {
        auto it = cx.index->accounts_by_login.find(std::string(text::trim(*reply->account)));
        if (it != cx.index->accounts_by_login.end() && it->second.size() == 1) o.account_id = it->second.front();
    }
    static const std::map<std::int64_t, std::pair<std::string, std::string>> kNoNames;
    o.account_label = account_display_name(cx.index ? cx.index->account_names : kNoNames, o.account_id);

    // Strategy.
    if (intent && (intent->ref_id || intent->plan_id)) {
        records::TradeStrategyLink link;
        link.ref_id = intent->ref_id;
        link.plan_id = intent->ref_id ? std::nullopt : intent->plan_id;
        if (intent->ref_id) {
            o.ref_id = intent->ref_id;
            const std::pair<std::string, std::string>* kind = nullptr;
            if (cx.links)
                if (auto k = cx.links->ref_kinds.find(*intent->ref_id); k != cx.links->ref_kinds.end()) kind = &k->second;
            if (kind) {
                o.strategy_key = kind->first + ":" + kind->second;
                o.strategy_kind = kind->first;
            } else {
                o.strategy_key = "not_recorded";
            }
        } else {
            o.strategy_key = "plan:" + text::i64_to_string(*intent->plan_id);
            o.strategy_kind = "plan";
        }
        std::optional<std::pair<std::string, std::string>> names;
        if (cx.links) names = records::strategy_link_names(*cx.links, link);
        o.strategy_label = names ? names->first : o.strategy_key;
    } else if (intent && intent->none_planned) {
        o.strategy_key = "none_planned";
        o.strategy_label = "No planned strategy";
    } else {
        o.strategy_key = "not_recorded";
        o.strategy_label = "Not recorded";
    }

    // Outcome, reason and latency.
    const std::string& s = cmd.state;
    auto ack_cut = [&] { return cmd.ack ? text::truncate_chars(*cmd.ack, 160) : std::string(); };
    bool timed = false;
    if (s == "done") {
        o.outcome = "filled";
        timed = true;
    } else if (s == "placed") {
        o.outcome = "waiting";
    } else if (s == "blocked") {
        o.outcome = "blocked";
        o.reason = ack_cut();
    } else if (s == "expired") {
        o.outcome = "never_sent";
        o.reason = ack_cut();
    } else if (s == "unknown") {
        o.outcome = "unknown";
        o.reason = ack_cut();
    } else if (s == "rejected") {
        const bool requote = reply && reply->error &&
                             is_requote(reply->message.value_or(""), std::optional<std::string_view>(reply->code));
        o.outcome = requote ? "requote" : "rejected";
        o.reason = error_reason(reply, cmd.ack);
        timed = true;
    } else if (s == "done_late" || s == "rejected_late") {
        o.outcome = "late";
        o.reason = error_reason(reply, cmd.ack);
        timed = true;
    } else {
        o.outcome = "in_flight";
    }
    if (timed && cmd.dispatched_at && cmd.completed_at && *cmd.completed_at >= *cmd.dispatched_at &&
        !(cmd.ack && cmd.ack->find("FILL_STATE|PLACED") != std::string::npos))
        o.latency_ms = *cmd.completed_at - *cmd.dispatched_at;

    o.session = std::string(performance::session_name(cmd.created_at, 0));
    o.source_key = source_key(cmd.source, model);

    if (!keep(o, cx)) return std::nullopt;
    return o;
}

Status finish_phone_trade_receipt(records::SharedDb& shared, std::string_view pairing, std::string_view req_id,
                                  const PhoneTradeResult& result, std::int64_t now_ms) {
    const char* status = result.unknown ? "unknown" : result.ok ? "done" : "failed";
    const std::int64_t ok = result.ok ? 1 : 0;
    const std::string message = text::truncate_chars(result.message, 2000);
    auto g = shared.lock();
    return g->run(kFinishReceipt, pairing, req_id, status, ok, message, now_ms);
}

}  // namespace corvane::exec_quality
