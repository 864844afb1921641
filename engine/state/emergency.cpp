#include "engine/state/emergency.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::emergency";

struct ParseFail {
    std::string what;
};

const Json& req(const Json& o, const char* k) {
    auto it = o.find(k);
    if (it == o.end()) throw ParseFail{fmt::format("missing field `{}`", k)};
    return *it;
}
const Json* opt(const Json& o, const char* k) {
    auto it = o.find(k);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}
std::string str(const Json& v, const char* k) {
    if (!v.is_string()) throw ParseFail{fmt::format("invalid type for `{}`, expected a string", k)};
    return v.get<std::string>();
}
std::int64_t i64(const Json& v, const char* k) {
    if (!v.is_number_integer()) throw ParseFail{fmt::format("invalid type for `{}`, expected an integer", k)};
    return v.get<std::int64_t>();
}
std::uint32_t u32(const Json& v, const char* k) {
    std::int64_t x = i64(v, k);
    if (x < 0 || x > 0xFFFFFFFFLL) throw ParseFail{fmt::format("invalid value for `{}`", k)};
    return static_cast<std::uint32_t>(x);
}

}  // namespace

std::string_view trigger_name(EmergencyTrigger t) {
    return t == EmergencyTrigger::Challenge ? "challenge" : "daily_loss";
}
std::string_view trigger_label(EmergencyTrigger t) {
    return t == EmergencyTrigger::Challenge ? "Challenge auto-flatten" : "Daily loss limit";
}
std::string_view trigger_start_code(EmergencyTrigger t) {
    return t == EmergencyTrigger::Challenge ? "CHALLENGE_FLATTEN" : "FLATTEN";
}
std::string_view phase_name(EmergencyPhase p) {
    switch (p) {
        case EmergencyPhase::Requested: return "requested";
        case EmergencyPhase::Closing: return "closing";
        case EmergencyPhase::PartiallyClosed: return "partially_closed";
        case EmergencyPhase::OutcomeUnknown: return "outcome_unknown";
        case EmergencyPhase::VerifiedFlat: return "verified_flat";
        case EmergencyPhase::Resolved: return "resolved";
    }
    return "requested";
}
bool phase_running(EmergencyPhase p) {
    return p != EmergencyPhase::VerifiedFlat && p != EmergencyPhase::Resolved;
}

std::string emergency_json(const Emergency& e) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("account"); w.string(e.account);
    w.key("trigger"); w.string(trigger_name(e.trigger));
    w.key("key"); w.string(e.key);
    w.key("reason"); w.string(e.reason);
    w.key("phase"); w.string(phase_name(e.phase));
    w.key("started_ms"); w.integer(e.started_ms);
    w.key("updated_ms"); w.integer(e.updated_ms);
    w.key("attempts"); w.uinteger(e.attempts);
    w.key("next_ms"); if (e.next_ms) w.integer(*e.next_ms); else w.null();
    w.key("total"); if (e.total) w.uinteger(*e.total); else w.null();
    w.key("closed"); w.uinteger(e.closed);
    w.key("remaining");
    if (!e.remaining) {
        w.null();
    } else {
        w.begin_array();
        for (const auto& p : *e.remaining) {
            w.begin_object();
            w.key("ticket"); w.integer(p.ticket);
            w.key("symbol"); w.string(p.symbol);
            w.key("side"); w.string(p.side);
            w.key("lots"); if (std::isfinite(p.lots)) w.real(p.lots); else w.null();
            w.end_object();
        }
        w.end_array();
    }
    w.key("last_error"); if (e.last_error) w.string(*e.last_error); else w.null();
    w.key("gave_up"); w.boolean(e.gave_up);
    w.key("note"); w.string(e.note);
    w.end_object();
    return w.take();
}

Result<Emergency> parse_emergency_json(std::string_view text) {
    auto j = parse_json_strict(text);
    if (!j) return std::unexpected(j.error());
    try {
        const Json& o = *j;
        if (!o.is_object()) throw ParseFail{"expected an object"};
        Emergency e;
        e.account = str(req(o, "account"), "account");
        auto trig = str(req(o, "trigger"), "trigger");
        if (trig == "daily_loss") e.trigger = EmergencyTrigger::DailyLoss;
        else if (trig == "challenge") e.trigger = EmergencyTrigger::Challenge;
        else throw ParseFail{fmt::format("unknown variant `{}`", trig)};
        e.key = str(req(o, "key"), "key");
        e.reason = str(req(o, "reason"), "reason");
        auto ph = str(req(o, "phase"), "phase");
        bool found = false;
        for (auto p : {EmergencyPhase::Requested, EmergencyPhase::Closing, EmergencyPhase::PartiallyClosed,
                       EmergencyPhase::OutcomeUnknown, EmergencyPhase::VerifiedFlat, EmergencyPhase::Resolved})
            if (phase_name(p) == ph) {
                e.phase = p;
                found = true;
            }
        if (!found) throw ParseFail{fmt::format("unknown variant `{}`", ph)};
        e.started_ms = i64(req(o, "started_ms"), "started_ms");
        e.updated_ms = i64(req(o, "updated_ms"), "updated_ms");
        e.attempts = u32(req(o, "attempts"), "attempts");
        if (auto* v = opt(o, "next_ms")) e.next_ms = i64(*v, "next_ms");
        if (auto* v = opt(o, "total")) e.total = u32(*v, "total");
        e.closed = u32(req(o, "closed"), "closed");
        if (auto* v = opt(o, "remaining")) {
            if (!v->is_array()) throw ParseFail{"invalid type for `remaining`"};
            std::vector<OpenPosition> list;
            for (const auto& p : *v) {
                if (!p.is_object()) throw ParseFail{"invalid type for a position"};
                OpenPosition op;
                op.ticket = i64(req(p, "ticket"), "ticket");
                op.symbol = str(req(p, "symbol"), "symbol");
                op.side = str(req(p, "side"), "side");
                const Json& lots = req(p, "lots");
                if (lots.is_null()) op.lots = std::nan("");
                else if (lots.is_number()) op.lots = lots.get<double>();
                else throw ParseFail{"invalid type for `lots`"};
                list.push_back(std::move(op));
            }
            e.remaining = std::move(list);
        }
        if (auto* v = opt(o, "last_error")) e.last_error = str(*v, "last_error");
        const Json& gu = req(o, "gave_up");
        if (!gu.is_boolean()) throw ParseFail{"invalid type for `gave_up`"};
        e.gave_up = gu.get<bool>();
        e.note = str(req(o, "note"), "note");
        return e;
    } catch (const ParseFail& f) {
        return fail(f.what);
    }
}

Result<std::optional<Emergency>> read_emergency(sql::Db& db, const std::string& account) {
    auto text = db.query_text("SELECT state FROM emergency_close WHERE account = ?1", account);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<Emergency>{};
    auto e = parse_emergency_json(**text);
    if (!e)
        return fail(fmt::format("Conversion error from type Text at index: 0, {}", e.error().message));
    return std::optional<Emergency>{std::move(*e)};
}

Status write_emergency(sql::Db& db, const Emergency& e) {
    std::int64_t now = corvane::now_ms();
    if (now < 0) now = 0;
    return db.run(
        "INSERT INTO emergency_close (account, phase, state, updated_at) VALUES (?1, ?2, ?3, ?4)\n"
        "             ON CONFLICT (account) DO UPDATE SET phase = ?2, state = ?3, updated_at = ?4",
        e.account, phase_name(e.phase), emergency_json(e), now);
}

void save_emergency(Engine& engine, const Emergency& e) {
    auto db = engine.db.lock();
    if (auto r = write_emergency(*db, e); !r)
        LOG_ERROR(kLog, "failed to save the emergency close state: {}", r.error().message);
}

std::optional<Emergency> start_emergency_close(Engine& engine, const std::string& account,
                                               EmergencyTrigger trigger, const std::string& key,
                                               const std::string& reason) {
    {
        auto db = engine.db.lock();
        auto cur = read_emergency(*db, account);
        if (cur && *cur && phase_running((**cur).phase)) {
            LOG_WARN(kLog, "{}: an emergency close is already running on this account; it carries on",
                     trigger_label(trigger));
            return std::nullopt;
        }
    }
    Emergency e;
    e.account = account;
    e.trigger = trigger;
    e.key = key;
    e.reason = reason;
    e.started_ms = e.updated_ms = engine.clock->now_ms();
    e.note = "Closing every open position now.";
    save_emergency(engine, e);
    publish_risk_event(engine, std::string(trigger_start_code(trigger)),
                       fmt::format("{}: {}; closing every open position now.", trigger_label(trigger),
                                   reason));
    return e;
}

}  // namespace corvane::engine
