#include "engine/status/status.hpp"

#include "engine/guard/challenge_progress.hpp"

#include <algorithm>
#include <cmath>

#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

std::uint64_t age_ms(SteadyTime now, SteadyTime at) {
    if (at >= now) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count());
}

void raw(std::string& out, std::string_view key, std::string_view json, bool& first) {
    if (!first) out += ',';
    first = false;
    out += json_string_text(key);
    out += ':';
    out += json;
}

}  // namespace

void engine_set_account(Engine& e, std::optional<std::string> account, bool explicit_set) {
    std::optional<std::string> acc;
    if (account) {
        std::string t(trim_unicode(*account));
        if (!t.empty()) acc = std::move(t);
    }
    bool changed = false;
    {
        std::lock_guard lk(e.binding.mu);
        changed = acc && (!e.binding.value || e.binding.value->account != *acc);
        if (acc) e.binding.value = AccountBinding{*acc, explicit_set};
        else e.binding.value.reset();
    }
    {
        std::lock_guard lk(e.heartbeat.mu);
        if (e.heartbeat.value && acc && e.heartbeat.value->account != *acc) e.heartbeat.value.reset();
    }
    if (changed) notify_binding_listener(e, *acc, "");
}

std::vector<EaInstance> list_ea_instances(Engine& e) {
    auto bound = engine_account(e);
    std::vector<EaInstance> out;
    {
        std::lock_guard lk(e.instances.mu);
        const auto now = e.clock->steady_now();
        auto& m = e.instances.value;
        for (auto it = m.begin(); it != m.end();) {
            if (it->second.at < now && now - it->second.at >= std::chrono::seconds(60)) {
                it = m.erase(it);
                continue;
            }
            EaInstance inst;
            inst.chart = it->first.second;
            inst.account = it->first.first;
            inst.version = it->second.version;
            inst.platform = it->second.platform;
            inst.seen_ms_ago = age_ms(now, it->second.at);
            inst.active = !bound || inst.account == *bound;
            out.push_back(std::move(inst));
            ++it;
        }
    }
    std::sort(out.begin(), out.end(), [](const EaInstance& a, const EaInstance& b) {
        if (a.active != b.active) return a.active;
        if (a.account != b.account) return a.account < b.account;
        return a.chart < b.chart;
    });
    return out;
}

std::optional<std::string> active_chart_symbol(Engine& e) {
    for (const auto& inst : list_ea_instances(e)) {
        if (!inst.active) continue;
        auto dash = inst.chart.rfind('-');
        if (dash == std::string::npos || dash == 0) continue;
        return inst.chart.substr(0, dash);
    }
    return std::nullopt;
}

EventReceiver subscribe_engine_events(Engine& e) { return e.events->subscribe(); }

EngineStatus engine_status(Engine& e) {
    EngineStatus s;
    const auto now = e.clock->steady_now();
    std::optional<SteadyTime> hb_at;
    {
        std::lock_guard lk(e.heartbeat.mu);
        if (e.heartbeat.value) {
            hb_at = e.heartbeat.value->at;
            s.last_seen_ms_ago = age_ms(now, e.heartbeat.value->at);
            s.account = e.heartbeat.value->account;
        }
    }
    s.account_locked = engine_account(e);
    for (const auto& inst : list_ea_instances(e)) {
        if (inst.active || inst.account.empty()) continue;
        if (!s.other_accounts.empty() && s.other_accounts.back() == inst.account) continue;
        s.other_accounts.push_back(inst.account);
    }
    {
        std::lock_guard lk(e.refused.mu);
        if (e.refused.value) {
            auto age = age_ms(now, e.refused.value->first);
            if (age < 90'000) {
                const auto& r = e.refused.value->second;
                s.ea_refused = EaRefusedView{r.account, r.platform, r.chart, r.empty_key, r.outdated, r.link, age};
            }
        }
    }
    s.queued = queued_count(e);
    s.limits = engine_risk_limits(e);
    if (auto d = today_state(e)) s.day = std::move(*d);
    s.risk = risk_state(e);
    s.ea_instances = list_ea_instances(e);
    if (auto acc = engine_account(e) ? engine_account(e) : heartbeat_account(e)) {
        auto db = e.db.lock();
        if (auto em = read_emergency(*db, *acc); em && *em) s.emergency = std::move(**em);
    }
    s.protection = load_protection_checks(e);
    if (auto overview = challenge_progress(e)) s.challenge_json = challenge_overview_json(*overview);
    s.ea_online = hb_at && (now <= *hb_at || now - *hb_at <= e.durations.online_window);
    return s;
}

std::string engine_status_json(const EngineStatus& s,
                               const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string out = "{";
    bool first = true;
    raw(out, "ea_online", s.ea_online ? "true" : "false", first);
    raw(out, "last_seen_ms_ago", s.last_seen_ms_ago ? std::to_string(*s.last_seen_ms_ago) : "null", first);
    raw(out, "account", s.account ? json_string_text(*s.account) : "null", first);
    raw(out, "queued", std::to_string(s.queued), first);
    raw(out, "limits", settings::risk_limits_to_text(s.limits), first);
    raw(out, "day", s.day ? today_state_json(*s.day) : "null", first);
    raw(out, "risk", risk_state_json(s.risk), first);
    {
        JsonTextWriter w(false, NumberForm::Stored);
        w.begin_array();
        for (const auto& i : s.ea_instances) {
            w.begin_object();
            w.key("chart"); w.string(i.chart);
            w.key("version"); if (i.version) w.string(*i.version); else w.null();
            w.key("seen_ms_ago"); w.uinteger(i.seen_ms_ago);
            w.key("account"); w.string(i.account);
            w.key("platform"); w.string(i.platform);
            w.key("active"); w.boolean(i.active);
            w.end_object();
        }
        w.end_array();
        raw(out, "ea_instances", w.text(), first);
    }
    raw(out, "account_locked", s.account_locked ? json_string_text(*s.account_locked) : "null", first);
    {
        JsonTextWriter w(false, NumberForm::Stored);
        w.begin_array();
        for (const auto& a : s.other_accounts) w.string(a);
        w.end_array();
        raw(out, "other_accounts", w.text(), first);
    }
    if (s.ea_refused) {
        const auto& r = *s.ea_refused;
        JsonTextWriter w(false, NumberForm::Stored);
        w.begin_object();
        w.key("account"); w.string(r.account);
        w.key("platform"); w.string(r.platform);
        w.key("chart"); w.string(r.chart);
        w.key("empty_key"); w.boolean(r.empty_key);
        w.key("outdated"); w.boolean(r.outdated);
        w.key("link"); if (r.link) w.string(*r.link); else w.null();
        w.key("seen_ms_ago"); w.uinteger(r.seen_ms_ago);
        w.end_object();
        raw(out, "ea_refused", w.text(), first);
    } else {
        raw(out, "ea_refused", "null", first);
    }
    raw(out, "challenge", s.challenge_json ? *s.challenge_json : "null", first);
    raw(out, "emergency", s.emergency ? emergency_json(*s.emergency) : "null", first);
    raw(out, "protection", protection_checks_json(s.protection), first);
    for (const auto& [k, v] : extra) raw(out, k, v, first);
    out += "}";
    return out;
}

}  // namespace corvane::engine
