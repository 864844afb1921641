#include "agents/desk/proposal.hpp"

#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::desk {

void write_proposal_json(JsonWriter& w, const Proposal& p) {
    w.begin_object();
    w.field("id", p.id);
    w.field("created_at", p.created_at);
    w.field("message_id", p.message_id);
    w.field("kind", p.kind);
    w.field("symbol", p.symbol);
    w.field("side", p.side);
    w.field("ticket", p.ticket);
    w.field("risk_pct", p.risk_pct);
    w.field("sl_points", p.sl_points);
    w.field("tp_points", p.tp_points);
    w.field("confidence", p.confidence);
    w.field("rationale", p.rationale);
    w.field("expires_at", p.expires_at);
    w.field("status", p.status);
    w.field("decided_by", p.decided_by);
    w.field("decided_at", p.decided_at);
    w.field("lots", p.lots);
    w.field("result", p.result);
    w.field("sl_price", p.sl_price);
    w.field("tp_price", p.tp_price);
    w.field("auto_note", p.auto_note);
    w.field("quality", p.quality);
    w.field("quality_note", p.quality_note);
    w.field("probability", p.probability);
    w.field("probability_adjusted", p.probability_adjusted);
    w.field("hold_hours", p.hold_hours);
    w.field("invalidation", p.invalidation);
    w.field("cost_pct_r", p.cost_pct_r);
    w.field("rule_fired", p.rule_fired);
    w.field("rule_note", p.rule_note);
    w.field("prompt_version", p.prompt_version);
    w.field("model", p.model);
    w.field("slippage_points", p.slippage_points);
    w.field("lead_view", p.lead_view);
    w.field("lead_note", p.lead_note);
    w.field("plan_lots", p.plan_lots);
    w.field("repeat_of", p.repeat_of);
    w.field("repeat_note", p.repeat_note);
    w.field("no_room", p.no_room);
    w.field("plan_note", p.plan_note);
    w.field("ev_r", p.ev_r);
    w.field("ev_note", p.ev_note);
    w.end_object();
}

std::string proposal_json(const Proposal& p) {
    JsonWriter w;
    write_proposal_json(w, p);
    return w.take();
}

bool is_buy(std::string_view side) { return text::to_upper_ascii(text::trim_ascii(side)) == "BUY"; }

bool is_buy_or_sell(std::string_view side) {
    const std::string s = text::to_upper_ascii(text::trim_ascii(side));
    return s == "BUY" || s == "SELL";
}

bool is_code_model(const std::optional<std::string>& model) {
    return model && text::trim(*model).ends_with("(code)");
}

bool is_code_or_rule_model(const std::optional<std::string>& model) {
    return is_code_model(model) || (model && model->starts_with("rule: "));
}

}  // namespace corvane::desk
