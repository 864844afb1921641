#include "core/settings/sections.hpp"

#include "core/settings/agent_roles.hpp"
#include "core/settings/sections_io.hpp"

namespace corvane::settings {

// ---- provider ----

ProviderConfig ProviderConfig::anthropic_api(std::string model, std::string effort) {
    ProviderConfig p;
    p.kind = Kind::AnthropicApi;
    p.model = std::move(model);
    p.effort = std::move(effort);
    return p;
}
ProviderConfig ProviderConfig::claude_cli(std::string model, std::string effort, std::string path) {
    ProviderConfig p;
    p.kind = Kind::ClaudeCli;
    p.model = std::move(model);
    p.effort = std::move(effort);
    p.path = std::move(path);
    return p;
}
ProviderConfig ProviderConfig::codex_cli(std::string model, std::string path) {
    ProviderConfig p;
    p.kind = Kind::CodexCli;
    p.model = std::move(model);
    p.path = std::move(path);
    return p;
}
ProviderConfig ProviderConfig::ollama(std::string base_url, std::string model) {
    ProviderConfig p;
    p.kind = Kind::Ollama;
    p.base_url = std::move(base_url);
    p.model = std::move(model);
    return p;
}

std::string_view provider_kind_name(ProviderConfig::Kind kind) {
    switch (kind) {
        case ProviderConfig::Kind::AnthropicApi: return "anthropic_api";
        case ProviderConfig::Kind::ClaudeCli: return "claude_cli";
        case ProviderConfig::Kind::CodexCli: return "codex_cli";
        case ProviderConfig::Kind::Ollama: return "ollama";
    }
    return "claude_cli";
}

namespace {


struct ProviderField {
    std::string_view name;
    std::string ProviderConfig::*member;
};

std::span<const ProviderField> provider_fields(ProviderConfig::Kind kind) {
    static const ProviderField anthropic[] = {{"model", &ProviderConfig::model}, {"effort", &ProviderConfig::effort}};
    static const ProviderField claude[] = {
        {"model", &ProviderConfig::model}, {"effort", &ProviderConfig::effort}, {"path", &ProviderConfig::path}};
    static const ProviderField codex[] = {{"model", &ProviderConfig::model}, {"path", &ProviderConfig::path}};
    static const ProviderField ollama[] = {{"base_url", &ProviderConfig::base_url}, {"model", &ProviderConfig::model}};
    switch (kind) {
        case ProviderConfig::Kind::AnthropicApi: return anthropic;
        case ProviderConfig::Kind::ClaudeCli: return claude;
        case ProviderConfig::Kind::CodexCli: return codex;
        case ProviderConfig::Kind::Ollama: return ollama;
    }
    return claude;
}

ProviderConfig provider_default(ProviderConfig::Kind kind) {
    switch (kind) {
        case ProviderConfig::Kind::AnthropicApi: return ProviderConfig::anthropic_api();
        case ProviderConfig::Kind::ClaudeCli: return ProviderConfig::claude_cli();
        case ProviderConfig::Kind::CodexCli: return ProviderConfig::codex_cli();
        case ProviderConfig::Kind::Ollama: return ProviderConfig::ollama();
    }
    return ProviderConfig::claude_cli();
}

// Reads the tag at the current value.
ProviderConfig::Kind read_provider_tag(Source& s) {
    if (s.peek() != Kind::String) s.fail_type("variant identifier");
    std::string tag = s.take_string();
    for (auto k : {ProviderConfig::Kind::AnthropicApi, ProviderConfig::Kind::ClaudeCli, ProviderConfig::Kind::CodexCli,
                   ProviderConfig::Kind::Ollama}) {
        if (provider_kind_name(k) == tag) return k;
    }
    s.fail(fmt::format("unknown variant `{}`, expected one of `anthropic_api`, `claude_cli`, `codex_cli`, `ollama`", tag));
    __builtin_unreachable();
}

// A held-back field value must be a string; the failure is reported through the outer source.
std::string held_string(Source& outer, const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    try {
        ValueSource inner(v);
        inner.fail_type("a string");
    } catch (const ReadFailure& f) {
        outer.fail(f.message);
    }
    __builtin_unreachable();
}

}  // namespace
}  // namespace corvane::settings

namespace corvane::json_io {

using namespace corvane::settings;

void read_ProviderConfig(Source& s, ProviderConfig& out) {
    Kind k = s.peek();
    if (k == Kind::Object) {
        s.begin_object();
        std::optional<ProviderConfig::Kind> tag;
        std::vector<std::pair<std::string, Json>> held;
        std::string key;
        while (s.next_key(key)) {
            if (key == "kind") {
                if (tag) s.fail_at_key("duplicate field `kind`");
                tag = read_provider_tag(s);
            } else {
                held.emplace_back(key, s.take_json());
            }
        }
        if (!tag) s.fail("missing field `kind`");
        ProviderConfig p = provider_default(*tag);
        auto fields = provider_fields(*tag);
        std::vector<bool> seen(fields.size(), false);
        for (auto& [name, value] : held) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != name) continue;
                if (seen[i]) s.fail(fmt::format("duplicate field `{}`", name));
                seen[i] = true;
                p.*(fields[i].member) = held_string(s, value);
            }
        }
        out = std::move(p);
    } else if (k == Kind::Array) {
        s.begin_array();
        if (!s.next_element()) s.fail("missing field `kind`");
        ProviderConfig::Kind tag = read_provider_tag(s);
        std::vector<Json> rest;
        while (s.next_element()) rest.push_back(s.take_json());
        ProviderConfig p = provider_default(tag);
        auto fields = provider_fields(tag);
        for (std::size_t i = 0; i < rest.size() && i < fields.size(); ++i) p.*(fields[i].member) = held_string(s, rest[i]);
        if (rest.size() > fields.size())
            s.fail(fmt::format("invalid length {}, expected {} elements in sequence", rest.size(), fields.size()));
        out = std::move(p);
    } else {
        s.fail_type("internally tagged enum ProviderConfig");
    }
}

void write_ProviderConfig(JsonSink& w, const ProviderConfig& p) {
    w.begin_object();
    w.key("kind");
    w.string(provider_kind_name(p.kind));
    for (const auto& f : provider_fields(p.kind)) {
        w.key(f.name);
        w.string(p.*(f.member));
    }
    w.end_object();
}


#define DEF_BEGIN(R, NAME)                                     \
    template <>                                                \
    struct RecordDef<R> {                                      \
        static constexpr std::string_view name = NAME;         \
        static R defaults();                                   \
        static std::span<const FieldDef<R>> fields() {         \
            static const FieldDef<R> f[] = {
#define DEF_END \
    };          \
    return f;   \
    }           \
    }           \
    ;

DEF_BEGIN(Skill, "Skill")
CORVANE_FIELD_REQUIRED(Skill, id), CORVANE_FIELD_REQUIRED(Skill, name), CORVANE_FIELD_REQUIRED(Skill, text),
    CORVANE_FIELD_REQUIRED(Skill, enabled), CORVANE_FIELD(Skill, builtin),
DEF_END
Skill RecordDef<Skill>::defaults() { return Skill{}; }

DEF_BEGIN(AgentConfig, "AgentConfig")
CORVANE_FIELD(AgentConfig, enabled), CORVANE_FIELD(AgentConfig, name), CORVANE_FIELD(AgentConfig, description),
    CORVANE_FIELD(AgentConfig, provider), CORVANE_FIELD(AgentConfig, skills), CORVANE_FIELD(AgentConfig, tools),
    CORVANE_FIELD(AgentConfig, limits), CORVANE_FIELD(AgentConfig, instructions), CORVANE_FIELD(AgentConfig, economy),
    CORVANE_FIELD(AgentConfig, fallback_provider),
DEF_END
AgentConfig RecordDef<AgentConfig>::defaults() { return AgentConfig{}; }

DEF_BEGIN(AgentsConfig, "AgentsConfig")
CORVANE_FIELD(AgentsConfig, style), CORVANE_FIELD(AgentsConfig, lead), CORVANE_FIELD(AgentsConfig, researcher),
    CORVANE_FIELD(AgentsConfig, strategist), CORVANE_FIELD(AgentsConfig, news_analyst),
    CORVANE_FIELD(AgentsConfig, deep_dive), CORVANE_FIELD(AgentsConfig, reviewer),
DEF_END
AgentsConfig RecordDef<AgentsConfig>::defaults() { return agents_settings_default(); }

DEF_BEGIN(BriefSettings, "BriefSettings")
CORVANE_FIELD(BriefSettings, enabled), CORVANE_FIELD(BriefSettings, time), CORVANE_FIELD(BriefSettings, days),
    CORVANE_FIELD(BriefSettings, symbols), CORVANE_FIELD(BriefSettings, quiet_day_light),
DEF_END
BriefSettings RecordDef<BriefSettings>::defaults() { return BriefSettings{}; }

DEF_BEGIN(NewsSettings, "NewsSettings")
CORVANE_FIELD(NewsSettings, enabled), CORVANE_FIELD(NewsSettings, poll_minutes), CORVANE_FIELD(NewsSettings, analyze),
    CORVANE_FIELD(NewsSettings, max_age_hours), CORVANE_FIELD(NewsSettings, prefilter),
DEF_END
NewsSettings RecordDef<NewsSettings>::defaults() { return NewsSettings{}; }

#define D(m) CORVANE_FIELD(DeskSettings, m)
DEF_BEGIN(DeskSettings, "DeskSettings")
D(scan_enabled), D(scan_minutes), D(auto_execute), D(auto_min_confidence), D(auto_max_risk_pct), D(magic),
    D(scan_on_change), D(max_quiet_hours), D(auto_require_technicals), D(auto_max_spread_pct), D(auto_min_reward_risk),
    D(auto_event_buffer_minutes), D(auto_calendar_max_age_hours), D(auto_max_drift_pct), D(auto_max_slippage_pct),
    D(manage_enabled), D(manage_only_desk), D(manage_breakeven_r), D(manage_trail_start_r), D(manage_trail_atr),
    D(auto_max_portfolio_risk_pct), D(auto_max_currency_positions), D(auto_cooloff_losses), D(auto_cooloff_minutes),
    D(quick_answers), D(comment_on_code_ideas), D(auto_min_quality), D(max_ideas_per_day), D(require_rule),
    D(max_cost_pct_r), D(trader), D(auto_measured_filter), D(auto_measured_min_sample), D(auto_measured_min_avg_r),
    D(auto_measured_days), D(auto_confidence_basis), D(repeat_window_hours), D(skip_unchanged_scans),
    D(auto_max_currency_risk_pct), D(auto_skip_symbols), D(auto_min_stop_atr), D(auto_stop_beyond_swing),
    D(auto_target_reach_atr), D(auto_min_ev_r), D(ev_basis_applied), D(ev_basis_note),
DEF_END
#undef D
// A desk section that is present but lacks `ev_basis_applied` reads it as false: the one-time
// change of the confidence basis at start-up depends on it.
DeskSettings RecordDef<DeskSettings>::defaults() {
    DeskSettings d;
    d.ev_basis_applied = false;
    return d;
}

#define P(m) CORVANE_FIELD(AppPrefs, m)
DEF_BEGIN(AppPrefs, "AppPrefs")
P(run_in_background), P(launch_at_login), P(start_hidden), P(background_notice_shown), P(trade_alerts),
    P(market_flows), P(paper_book), P(journal_notes_in_review), P(watchdog), P(watchdog_no_eval_hours),
    P(watchdog_lead_failures), P(watchdog_mt_offline_minutes), P(watchdog_daily_summary),
DEF_END
#undef P
AppPrefs RecordDef<AppPrefs>::defaults() { return AppPrefs{}; }

DEF_BEGIN(Link, "Link")
CORVANE_FIELD(Link, name), CORVANE_FIELD(Link, url),
DEF_END
Link RecordDef<Link>::defaults() { return Link{}; }

DEF_BEGIN(Login, "Login")
CORVANE_FIELD(Login, name), CORVANE_FIELD(Login, url), CORVANE_FIELD(Login, username),
DEF_END
Login RecordDef<Login>::defaults() { return Login{}; }

#define C(m) CORVANE_FIELD(Checklist, m)
DEF_BEGIN(Checklist, "Checklist")
C(enabled), C(news_minutes), C(max_risk_pct), C(trend), C(max_trades_day), C(spread_normal), C(max_same_currency),
    C(after_losses), C(stop_required), C(questions),
DEF_END
#undef C
Checklist RecordDef<Checklist>::defaults() { return default_checklist(); }

DEF_BEGIN(Goals, "Goals")
CORVANE_FIELD(Goals, monthly_profit), CORVANE_FIELD(Goals, monthly_r), CORVANE_FIELD(Goals, max_trades_week),
DEF_END
Goals RecordDef<Goals>::defaults() { return Goals{}; }

DEF_BEGIN(Routine, "Routine")
CORVANE_FIELD(Routine, name), CORVANE_FIELD(Routine, steps), CORVANE_FIELD(Routine, days), CORVANE_FIELD(Routine, time),
DEF_END
Routine RecordDef<Routine>::defaults() { return Routine{}; }

DEF_BEGIN(Focus, "Focus")
CORVANE_FIELD(Focus, sessions), CORVANE_FIELD(Focus, minimize),
DEF_END
Focus RecordDef<Focus>::defaults() { return default_focus(); }

#define K(m) CORVANE_FIELD(SkillSettings, m)
DEF_BEGIN(SkillSettings, "SkillSettings")
K(enabled), K(modes), K(links), K(session_alerts), K(daily_review), K(morning_briefing), K(tilt_guard), K(keep_awake),
    K(logins), K(prop_guard), K(prop_autopause), K(exposure_alerts), K(slippage_alerts), K(checklist), K(trade_nudges),
    K(mood_checkins), K(goals), K(routines), K(focus),
DEF_END
#undef K
SkillSettings RecordDef<SkillSettings>::defaults() { return default_skill_settings(); }

#define T(m) CORVANE_FIELD(Topics, m)
DEF_BEGIN(Topics, "Topics")
T(trades), T(pnl), T(proposals), T(news), T(events), T(problems), T(checkins), T(strategy), T(research), T(radar),
DEF_END
#undef T
Topics RecordDef<Topics>::defaults() { return Topics{}; }

#define M(m) CORVANE_FIELD(CompanionSettings, m)
DEF_BEGIN(CompanionSettings, "CompanionSettings")
M(enabled), M(show_when), M(character), M(size), M(talkativeness), M(voice), M(voice_name), M(speak_replies),
    M(topics), M(quiet_start), M(quiet_end), M(roam), M(antics), M(perch), M(skills), M(chat_docked),
DEF_END
#undef M
CompanionSettings RecordDef<CompanionSettings>::defaults() { return default_companion_settings(); }

DEF_BEGIN(IndicatorPrefs, "IndicatorPrefs")
CORVANE_FIELD(IndicatorPrefs, agent_set),
DEF_END
IndicatorPrefs RecordDef<IndicatorPrefs>::defaults() { return IndicatorPrefs{}; }

DEF_BEGIN(CalendarSettings, "CalendarSettings")
CORVANE_FIELD(CalendarSettings, enabled), CORVANE_FIELD(CalendarSettings, url),
    CORVANE_FIELD(CalendarSettings, auto_blackouts), CORVANE_FIELD(CalendarSettings, minutes_before),
    CORVANE_FIELD(CalendarSettings, minutes_after),
DEF_END
CalendarSettings RecordDef<CalendarSettings>::defaults() { return CalendarSettings{}; }

#define Q(m) CORVANE_FIELD(PhonePrefs, m)
DEF_BEGIN(PhonePrefs, "PhonePrefs")
Q(proposals), Q(alerts), Q(brief), Q(report), Q(trades), Q(earnings), Q(quiet), Q(quiet_from), Q(quiet_to),
    Q(utc_offset_min),
DEF_END
#undef Q
PhonePrefs RecordDef<PhonePrefs>::defaults() { return PhonePrefs{}; }

DEF_BEGIN(PriceAlert, "PriceAlert")
CORVANE_FIELD_REQUIRED(PriceAlert, id), CORVANE_FIELD_REQUIRED(PriceAlert, symbol),
    CORVANE_FIELD_REQUIRED(PriceAlert, above), CORVANE_FIELD_REQUIRED(PriceAlert, price),
    CORVANE_FIELD_REQUIRED(PriceAlert, created_ms),
DEF_END
PriceAlert RecordDef<PriceAlert>::defaults() { return PriceAlert{}; }

#define B(m) CORVANE_FIELD(MobileSettings, m)
DEF_BEGIN(MobileSettings, "MobileSettings")
B(updates), B(actions), B(strategy_health), B(research), B(events), B(practice), B(practice_reflections),
    B(trade_strategies), B(shadows), B(pairings), B(phone_prefs), B(last_report_day),
    CORVANE_FIELD_OMIT_EMPTY(MobileSettings, price_alerts),
DEF_END
#undef B
MobileSettings RecordDef<MobileSettings>::defaults() { return MobileSettings{}; }

DEF_BEGIN(TrendRule, "TrendRule")
CORVANE_FIELD(TrendRule, speeds), CORVANE_FIELD(TrendRule, use_12m), CORVANE_FIELD(TrendRule, vol_span),
    CORVANE_FIELD(TrendRule, min_forecast), CORVANE_FIELD(TrendRule, exit_forecast), CORVANE_FIELD(TrendRule, stop_atr),
DEF_END
TrendRule RecordDef<TrendRule>::defaults() { return TrendRule{}; }

#define R_(m) CORVANE_FIELD(PortfolioRule, m)
DEF_BEGIN(PortfolioRule, "PortfolioRule")
R_(speeds), R_(use_12m), R_(vol_span), R_(vol_target_pct), R_(max_vol_pct), R_(max_currency_x), R_(max_class_x),
    R_(buffer), R_(max_financing_pct), R_(corr_lookback), R_(stop_atr),
DEF_END
#undef R_
PortfolioRule RecordDef<PortfolioRule>::defaults() { return PortfolioRule{}; }

DEF_BEGIN(TrendPortfolio, "PortfolioLive")
CORVANE_FIELD(TrendPortfolio, enabled), CORVANE_FIELD(TrendPortfolio, rule),
DEF_END
TrendPortfolio RecordDef<TrendPortfolio>::defaults() { return TrendPortfolio{}; }

DEF_BEGIN(TrendSettings, "TrendSettings")
CORVANE_FIELD(TrendSettings, enabled), CORVANE_FIELD(TrendSettings, rule), CORVANE_FIELD(TrendSettings, timeframe),
    CORVANE_FIELD(TrendSettings, symbols), CORVANE_FIELD(TrendSettings, check_minutes),
    CORVANE_FIELD(TrendSettings, portfolio), CORVANE_FIELD(TrendSettings, max_same_way),
DEF_END
TrendSettings RecordDef<TrendSettings>::defaults() { return TrendSettings{}; }

#define E(m) CORVANE_FIELD(Events, m)
DEF_BEGIN(Events, "Events")
E(trade_opened), E(trade_closed), E(stop_modified), E(alert), E(risk), E(brief), E(problem), E(update), E(radar),
DEF_END
#undef E
Events RecordDef<Events>::defaults() { return Events{}; }

DEF_BEGIN(ChannelPrefs, "ChannelPrefs")
CORVANE_FIELD(ChannelPrefs, on), CORVANE_FIELD(ChannelPrefs, events), CORVANE_FIELD(ChannelPrefs, label),
DEF_END
ChannelPrefs RecordDef<ChannelPrefs>::defaults() { return ChannelPrefs{}; }

DEF_BEGIN(NotifySettings, "NotifySettings")
CORVANE_FIELD(NotifySettings, telegram), CORVANE_FIELD(NotifySettings, telegram_chat_id),
    CORVANE_FIELD(NotifySettings, discord), CORVANE_FIELD(NotifySettings, include_amounts),
    CORVANE_FIELD(NotifySettings, disconnect_minutes), CORVANE_FIELD(NotifySettings, strategy_health),
DEF_END
NotifySettings RecordDef<NotifySettings>::defaults() { return NotifySettings{}; }

#undef DEF_BEGIN
#undef DEF_END

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(BriefSettings)
CORVANE_RECORD_IO_IMPL(NewsSettings)
CORVANE_RECORD_IO_IMPL(DeskSettings)
CORVANE_RECORD_IO_IMPL(AgentsConfig)
CORVANE_RECORD_IO_IMPL(AppPrefs)
CORVANE_RECORD_IO_IMPL(CompanionSettings)
CORVANE_RECORD_IO_IMPL(IndicatorPrefs)
CORVANE_RECORD_IO_IMPL(CalendarSettings)
CORVANE_RECORD_IO_IMPL(MobileSettings)
CORVANE_RECORD_IO_IMPL(TrendSettings)
CORVANE_RECORD_IO_IMPL(NotifySettings)

namespace corvane::settings {

std::vector<Routine> default_routines() {
    return {
        Routine{"Start my day", {"Open MetaTrader", "Brief me", "Check my setup", "Open my trading day"}, {}, ""},
        Routine{"Weekly wrap-up",
                {"Make my weekly report", "Did breaking my rules cost me this week?", "How am I doing on my goals?"},
                {},
                ""},
    };
}

SkillSettings default_skill_settings() { return SkillSettings{}; }
Checklist default_checklist() { return Checklist{}; }
Focus default_focus() { return Focus{}; }
CompanionSettings default_companion_settings() { return CompanionSettings{}; }

std::vector<std::string> default_agent_indicator_set() {
    return {"ema",      "macd",     "dmi", "ichimoku", "supertrend", "rsi",   "stoch",           "bollinger",
            "keltner",  "donchian", "atr", "obv",      "vwap",       "pivots", "fib_retracement", "engulfing",
            "bos",      "choch",    "fvg", "liquidity_sweep", "hurst"};
}

#define CORVANE_SECTION_IMPL(X, name)                                                                   \
    Result<X> read_##name(std::string_view text) { return io::read_text<X>(text); }                      \
    Result<X> read_##name##_value(const Json& value) { return io::read_value<X>(value); }                \
    Json name##_to_value(const X& v) { return io::write_value(v); }                                      \
    std::string name##_to_text(const X& v, bool pretty) { return io::write_text(v, pretty); }

CORVANE_SECTION_IMPL(ProviderConfig, provider_config)
CORVANE_SECTION_IMPL(AgentConfig, agent_config)
CORVANE_SECTION_IMPL(AgentsConfig, agents_config)
CORVANE_SECTION_IMPL(BriefSettings, brief_settings)
CORVANE_SECTION_IMPL(NewsSettings, news_settings)
CORVANE_SECTION_IMPL(DeskSettings, desk_settings)
CORVANE_SECTION_IMPL(AppPrefs, app_prefs)
CORVANE_SECTION_IMPL(Topics, topics)
CORVANE_SECTION_IMPL(SkillSettings, skill_settings)
CORVANE_SECTION_IMPL(CompanionSettings, companion_settings)
CORVANE_SECTION_IMPL(IndicatorPrefs, indicator_prefs)
CORVANE_SECTION_IMPL(CalendarSettings, calendar_settings)
CORVANE_SECTION_IMPL(PhonePrefs, phone_prefs)
CORVANE_SECTION_IMPL(PriceAlert, price_alert)
CORVANE_SECTION_IMPL(MobileSettings, mobile_settings)
CORVANE_SECTION_IMPL(TrendRule, trend_rule)
CORVANE_SECTION_IMPL(PortfolioRule, portfolio_rule)
CORVANE_SECTION_IMPL(TrendSettings, trend_settings)
CORVANE_SECTION_IMPL(Events, notify_events)
CORVANE_SECTION_IMPL(ChannelPrefs, channel_prefs)
CORVANE_SECTION_IMPL(NotifySettings, notify_settings)

}  // namespace corvane::settings
