#include "agents/trading_day/plan_content.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::trading_day {
namespace {

// The first reading error ends the read; it travels up as this.
struct Refused {
    std::string message;
};

template <class T>
T take(Result<T> r) {
    if (!r) throw Refused{r.error().message};
    return std::move(*r);
}

// One record's keys: unknown ones are skipped (the text reader already refused repeated ones).
class Object {
public:
    Object(const Json& v, std::string_view record) : v_(v) {
        if (!v.is_object()) throw Refused{json_invalid_type(v, fmt::format("struct {}", record))};
    }
    const Json* get(std::string_view key) const {
        auto it = v_.find(std::string(key));
        return it == v_.end() ? nullptr : &*it;
    }
    const Json& required(std::string_view key) const {
        const Json* j = get(key);
        if (!j) throw Refused{fmt::format("missing field `{}`", key)};
        return *j;
    }
    // Present and not null.
    const Json* optional(std::string_view key) const {
        const Json* j = get(key);
        return j && !j->is_null() ? j : nullptr;
    }

private:
    const Json& v_;
};

const Json::array_t& array_of(const Json& v) {
    if (!v.is_array()) throw Refused{json_invalid_type(v, "a sequence")};
    return v.get_ref<const Json::array_t&>();
}

std::string string_of(const Json& v) { return take(json_as_string(v)); }

template <class T, class F>
std::vector<T> list(const Object& o, std::string_view key, F&& read) {
    std::vector<T> out;
    if (const Json* j = o.get(key)) {
        for (const auto& e : array_of(*j)) out.push_back(read(e));
    }
    return out;
}

SessionPlan read_session(const Json& v) {
    Object o(v, "SessionPlan");
    SessionPlan s;
    s.from_hour = take(json_as_u8(o.required("from_hour")));
    s.to_hour = take(json_as_u8(o.required("to_hour")));
    if (const Json* j = o.get("label")) s.label = string_of(*j);
    return s;
}

PromptAnswer read_prompt(const Json& v) {
    Object o(v, "PromptAnswer");
    return PromptAnswer{string_of(o.required("prompt")), string_of(o.required("answer"))};
}

PlaybookRuleSnap read_rule(const Json& v) {
    Object o(v, "PlaybookRuleSnap");
    PlaybookRuleSnap r;
    r.group = string_of(o.required("group"));
    r.text = string_of(o.required("text"));
    r.required = take(json_as_bool(o.required("required")));
    return r;
}

PlaybookRef read_playbook(const Json& v) {
    Object o(v, "PlaybookRef");
    PlaybookRef p;
    p.version_id = take(json_as_i64(o.required("version_id")));
    p.playbook_id = take(json_as_i64(o.required("playbook_id")));
    p.name = string_of(o.required("name"));
    p.version = take(json_as_u32(o.required("version")));
    for (const auto& e : array_of(o.required("rules"))) p.rules.push_back(read_rule(e));
    return p;
}

RadarPlanRef read_radar(const Json& v) {
    Object o(v, "RadarPlanRef");
    RadarPlanRef r;
    r.candidate_id = take(json_as_i64(o.required("candidate_id")));
    r.setup_name = string_of(o.required("setup_name"));
    r.revision = take(json_as_u32(o.required("revision")));
    r.symbol = string_of(o.required("symbol"));
    r.timeframe = string_of(o.required("timeframe"));
    r.bar_time = string_of(o.required("bar_time"));
    r.observed_ms = take(json_as_i64(o.required("observed_ms")));
    if (const Json* j = o.optional("revision_id")) r.revision_id = take(json_as_i64(*j));
    if (const Json* j = o.optional("ref")) r.ref = string_of(*j);
    return r;
}

// The members both forms share.
template <class P>
void read_common(const Object& o, P& p) {
    p.symbols = list<std::string>(o, "symbols", string_of);
    p.sessions = list<SessionPlan>(o, "sessions", read_session);
    if (const Json* j = o.get("intentions")) p.intentions = string_of(*j);
    if (const Json* j = o.optional("max_trades")) p.max_trades = take(json_as_u32(*j));
    if (const Json* j = o.optional("max_loss")) p.max_loss = take(json_as_f64(*j));
    p.prompts = list<PromptAnswer>(o, "prompts", read_prompt);
    p.radar = list<RadarPlanRef>(o, "radar", read_radar);
}

template <class F>
auto guarded(F&& f) -> Result<decltype(f())> {
    try {
        return f();
    } catch (const Refused& r) {
        return fail(r.message);
    }
}

}  // namespace

Result<PlanContent> plan_content_from_json(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc) return std::unexpected(doc.error());
    return guarded([&] {
        Object o(*doc, "PlanContent");
        PlanContent p;
        read_common(o, p);
        p.playbooks = list<PlaybookRef>(o, "playbooks", read_playbook);
        return p;
    });
}

Result<PlanInput> plan_input_from_value(const Json& value) {
    return guarded([&] {
        Object o(value, "PlanInput");
        PlanInput p;
        read_common(o, p);
        p.playbook_version_ids =
            list<std::int64_t>(o, "playbook_version_ids", [](const Json& e) { return take(json_as_i64(e)); });
        return p;
    });
}

Result<PlanInput> plan_input_from_json(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc) return std::unexpected(doc.error());
    return plan_input_from_value(*doc);
}

void write_plan_content(JsonWriter& w, const PlanContent& p) {
    w.begin_object().key("symbols").strings(p.symbols).key("sessions").begin_array();
    for (const auto& s : p.sessions)
        w.begin_object()
            .field("from_hour", static_cast<unsigned>(s.from_hour))
            .field("to_hour", static_cast<unsigned>(s.to_hour))
            .field("label", s.label)
            .end_object();
    w.end_array().key("playbooks").begin_array();
    for (const auto& b : p.playbooks) {
        w.begin_object()
            .field("version_id", b.version_id)
            .field("playbook_id", b.playbook_id)
            .field("name", b.name)
            .field("version", b.version)
            .key("rules")
            .begin_array();
        for (const auto& r : b.rules)
            w.begin_object().field("group", r.group).field("text", r.text).field("required", r.required).end_object();
        w.end_array().end_object();
    }
    w.end_array().field("intentions", p.intentions).field("max_trades", p.max_trades);
    // A non-finite amount is written as null (the writer's own rule for such numbers).
    w.field("max_loss", p.max_loss).key("prompts").begin_array();
    for (const auto& a : p.prompts) w.begin_object().field("prompt", a.prompt).field("answer", a.answer).end_object();
    w.end_array().key("radar").begin_array();
    for (const auto& r : p.radar) {
        w.begin_object()
            .field("candidate_id", r.candidate_id)
            .field("setup_name", r.setup_name)
            .field("revision", r.revision)
            .field("symbol", r.symbol)
            .field("timeframe", r.timeframe)
            .field("bar_time", r.bar_time)
            .field("observed_ms", r.observed_ms);
        if (r.revision_id) w.field("revision_id", *r.revision_id);
        if (r.ref) w.field("ref", *r.ref);
        w.end_object();
    }
    w.end_array().end_object();
}

std::string plan_content_to_json(const PlanContent& p) {
    JsonWriter w;
    write_plan_content(w, p);
    return w.take();
}

}  // namespace corvane::trading_day
