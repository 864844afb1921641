#include "app/commands/settings_commands.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agents/llm/cli_tool.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/commands/settings_checks.hpp"
#include "app/terms/terms.hpp"
#include "core/settings/checks.hpp"
#include "core/log/log.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using settings::Settings;

constexpr const char* kLog = "corvane_desktop_lib::settings_commands";
constexpr const char* kMobileLog = "mobile";

// A record argument read by its section reader; its failure becomes the argument refusal.
template <class T>
Result<T> record_arg(const Args& a, std::string_view key, std::string_view type,
                     Result<T> (*read)(const Json&)) {
    auto v = a.record(key, type);
    if (!v) return std::unexpected(v.error());
    auto r = read(**v);
    if (!r) return std::unexpected(a.invalid(key, r.error().message));
    return r;
}

Result<Json> null_or(const Status& s) {
    if (!s) return std::unexpected(s.error());
    return Json();
}

Result<Json> ordered(std::string text) { return shell::json_text_answer(text); }

// Changes the settings and saves them under one hold of the settings lock.
Status change_and_save(const SettingsContext& ctx, const std::function<void(Settings&)>& change) {
    Status saved;
    ctx.with_settings([&](Settings& s) {
        change(s);
        saved = ctx.save(s);
    });
    return saved;
}

template <class T>
T copy_of(const SettingsContext& ctx, T Settings::*member) {
    T out{};
    ctx.with_settings([&](Settings& s) { out = s.*member; });
    return out;
}

const char* on_off(bool on) { return on ? "on" : "off"; }

std::mutex g_watch_mutex;
std::optional<WatchStatus> g_watch;
std::mutex g_trend_mutex;
std::optional<std::string> g_trend_run;

// ---- terms ----

void register_terms(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("terms_status", [ctx](const Args&) -> Result<Json> {
        std::string text;
        ctx.with_settings([&](Settings& s) { text = terms::terms_status_json(s.terms_accepted_version, s.terms_accepted_at_ms); });
        return ordered(std::move(text));
    });
    d.register_handler("accept_terms", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(version, a.text("version"));
        if (*version != terms::kTermsVersion) return fail(terms::stale_version_sentence());
        const std::int64_t now = ctx.now_ms();
        Status saved;
        std::string status;
        ctx.with_settings([&](Settings& s) {
            s.terms_accepted_version = std::string(terms::kTermsVersion);
            s.terms_accepted_at_ms = now;
            saved = ctx.save(s);
            if (saved) status = terms::terms_status_json(s.terms_accepted_version, s.terms_accepted_at_ms);
        });
        if (!saved) return std::unexpected(saved.error());
        if (auto logged = terms::append_acceptance(ctx.data_dir, ctx.now_ms(), ctx.app_version); !logged) {
            LOG_WARN(kLog, "terms acceptance not logged to {}: {}", (ctx.data_dir / terms::kAcceptanceLogName).string(),
                     logged.error().message);
        }
        LOG_INFO(kLog, "terms version {} accepted", terms::kTermsVersion);
        return ordered(std::move(status));
    });
}

// ---- brief and news ----

void register_brief_news(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("set_brief_settings", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(brief, record_arg<settings::BriefSettings>(a, "brief", "struct BriefSettings",
                                                                settings::read_brief_settings_value));
        if (auto c = clean_and_check_brief(*brief); !c) return std::unexpected(c.error());
        return null_or(change_and_save(ctx, [&](Settings& s) { s.brief = *brief; }));
    });
    d.register_handler("get_news_settings", [ctx](const Args&) -> Result<Json> {
        return ordered(settings::news_settings_to_text(copy_of(ctx, &Settings::news)));
    });
    d.register_handler("set_news_settings", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(news, record_arg<settings::NewsSettings>(a, "news", "struct NewsSettings",
                                                              settings::read_news_settings_value));
        if (auto c = check_news(*news); !c) return std::unexpected(c.error());
        return null_or(change_and_save(ctx, [&](Settings& s) { s.news = *news; }));
    });
}

// ---- desk ----

void register_desk(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("get_desk_settings", [ctx](const Args&) -> Result<Json> {
        return ordered(settings::desk_settings_to_text(copy_of(ctx, &Settings::desk)));
    });
    d.register_handler("set_desk_settings", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(desk, record_arg<settings::DeskSettings>(a, "desk", "struct DeskSettings",
                                                              settings::read_desk_settings_value));
        const auto accepted = copy_of(ctx, &Settings::terms_accepted_version);
        if (auto c = check_desk(*desk, accepted); !c) return std::unexpected(c.error());
        return null_or(change_and_save(ctx, [&](Settings& s) { s.desk = *desk; }));
    });
    d.register_handler("desk_watch_status", [](const Args&) -> Result<Json> {
        auto w = watch_status();
        if (!w) return Json();
        JsonWriter out;
        out.begin_object()
            .field("at_ms", static_cast<long long>(w->at_ms))
            .field("woke_lead", w->woke_lead)
            .key("lines")
            .strings(w->lines)
            .field("settled", w->settled)
            .end_object();
        return ordered(out.take());
    });
}

// ---- trend ----

void register_trend(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("get_trend_settings", [ctx](const Args&) -> Result<Json> {
        return ordered(settings::trend_settings_to_text(copy_of(ctx, &Settings::trend)));
    });
    d.register_handler("set_trend_settings", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(trend, record_arg<settings::TrendSettings>(a, "trend", "struct TrendSettings",
                                                                settings::read_trend_settings_value));
        if (auto c = settings::check_trend_settings(*trend); !c) return std::unexpected(c.error());
        if (trend->enabled) {
            if (auto t = terms::require_terms_accepted(copy_of(ctx, &Settings::terms_accepted_version)); !t)
                return std::unexpected(t.error());
        }
        return null_or(change_and_save(ctx, [&](Settings& s) { s.trend = *trend; }));
    });
    d.register_handler("trend_status", [](const Args&) -> Result<Json> {
        auto run = trend_run_json();
        if (!run) return Json();
        return ordered(std::move(*run));
    });
}

// ---- notification options ----

void register_notify(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("notify_set_events", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(channel, a.text("channel"));
        CORVANE_TRY(events, record_arg<settings::Events>(a, "events", "struct Events", settings::read_notify_events_value));
        // The channel name is checked before anything changes.
        settings::NotifySettings probe;
        if (auto c = settings::notify_channel(probe, *channel); !c) return std::unexpected(c.error());
        return null_or(change_and_save(ctx, [&](Settings& s) { (*settings::notify_channel(s.notify, *channel))->events = *events; }));
    });
    d.register_handler("notify_disconnect", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(channel, a.text("channel"));
        settings::NotifySettings probe;
        if (auto c = settings::notify_channel(probe, *channel); !c) return std::unexpected(c.error());
        const bool telegram = *channel == "telegram";
        if (auto del = keychain::secret_delete(telegram ? "telegram_bot_token" : "discord_webhook_url"); !del)
            return std::unexpected(del.error());
        if (ctx.forget_channel_delivery) ctx.forget_channel_delivery(*channel);
        auto saved = change_and_save(ctx, [&](Settings& s) {
            settings::ChannelPrefs* prefs = *settings::notify_channel(s.notify, *channel);
            prefs->on = false;
            prefs->label.clear();
            if (telegram) s.notify.telegram_chat_id.clear();
        });
        if (!saved) return std::unexpected(saved.error());
        if (ctx.emit) ctx.emit("notify-changed", Json());
        return Json();
    });
    d.register_handler("notify_set_options", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(amounts, a.flag("includeAmounts"));
        CORVANE_TRY(minutes, a.u32("disconnectMinutes"));
        const std::uint32_t clamped = settings::clamp_disconnect_minutes(*minutes);
        return null_or(change_and_save(ctx, [&](Settings& s) {
            s.notify.include_amounts = *amounts;
            s.notify.disconnect_minutes = clamped;
        }));
    });
    d.register_handler("notify_set_strategy_health", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(on, a.flag("on"));
        return null_or(change_and_save(ctx, [&](Settings& s) { s.notify.strategy_health = *on; }));
    });
}

// ---- AI provider ----

std::optional<std::string> found_tool(llm::ToolKind kind) {
    auto tool = llm::find_cli_tool(kind, "");
    if (!tool) return std::nullopt;
    return llm::tool_display_path(*tool);
}

void register_ai(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("get_ai_settings", [ctx](const Args&) -> Result<Json> {
        std::string text;
        // The keychain and the tool search run under the settings lock, then the brief state
        // (settings lock before the brief-progress lock).
        ctx.with_settings([&](Settings& s) {
            const bool has_key = keychain::secret_get("anthropic_api_key").has_value();
            const auto claude = found_tool(llm::ToolKind::Claude);
            const auto codex = found_tool(llm::ToolKind::Codex);
            const bool running = ctx.brief_running ? ctx.brief_running() : false;
            const auto progress = ctx.brief_progress ? ctx.brief_progress() : std::nullopt;
            JsonWriter w;
            w.begin_object()
                .key("provider").raw(settings::provider_config_to_text(s.provider))
                .key("brief").raw(settings::brief_settings_to_text(s.brief))
                .field("has_api_key", has_key)
                .field("claude_cli", claude)
                .field("codex_cli", codex)
                .field("brief_running", running)
                .field("brief_progress", progress)
                .field("ai_enabled", s.ai_enabled)
                .end_object();
            text = w.take();
        });
        return ordered(std::move(text));
    });
    d.register_handler("clear_anthropic_key", [](const Args&) -> Result<Json> {
        return null_or(keychain::secret_delete("anthropic_api_key"));
    });
    d.register_handler("set_provider", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(provider, record_arg<settings::ProviderConfig>(a, "provider", "internally tagged enum ProviderConfig",
                                                                    settings::read_provider_config_value));
        return null_or(change_and_save(ctx, [&](Settings& s) {
            s.provider = *provider;
            s.ai_enabled = true;
        }));
    });
}

// ---- phone switches ----

void push_to_active_phones(const SettingsContext& ctx) {
    if (!ctx.active_phone_ids || !ctx.push_state_to_phone) return;
    for (const auto& id : ctx.active_phone_ids()) ctx.push_state_to_phone(id);
}

void emit_mobile_changed(const SettingsContext& ctx) {
    if (ctx.emit) ctx.emit("mobile-changed", Json());
}

struct PhoneSwitch {
    const char* command;
    bool settings::MobileSettings::*flag;
    const char* generation;  // raised when the switch goes from on to off; null for none
    const char* log_line;    // with "on" or "off"; null for none
};

void register_phone_switch(dispatch::Dispatcher& d, const SettingsContext& ctx, PhoneSwitch sw) {
    // A switch that raises a view generation needs the records database; without it the command
    // stays unserved rather than failing half way.
    if (sw.generation && ctx.history_db == nullptr) return;
    d.register_handler(sw.command, [ctx, sw](const Args& a) -> Result<Json> {
        CORVANE_TRY(on, a.flag("on"));
        bool old = false;
        ctx.with_settings([&](Settings& s) { old = s.mobile.*sw.flag; });
        if (sw.generation && !*on && old) {
            if (auto b = bump_view_generation(*ctx.history_db, sw.generation); !b) return std::unexpected(b.error());
        }
        auto saved = change_and_save(ctx, [&](Settings& s) { s.mobile.*sw.flag = *on; });
        if (!saved) return std::unexpected(saved.error());
        if (sw.log_line) LOG_INFO(kMobileLog, "{}{}", sw.log_line, on_off(*on));
        if (*on != old) push_to_active_phones(ctx);
        emit_mobile_changed(ctx);
        return Json();
    });
}

void register_mobile(dispatch::Dispatcher& d, const SettingsContext& ctx) {
    d.register_handler("mobile_set", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(updates, a.flag("updates"));
        CORVANE_TRY(actions, a.flag("actions"));
        auto saved = change_and_save(ctx, [&](Settings& s) {
            s.mobile.updates = *updates;
            s.mobile.actions = *actions;
        });
        if (!saved) return std::unexpected(saved.error());
        emit_mobile_changed(ctx);
        return Json();
    });
    d.register_handler("mobile_set_strategy_health", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(on, a.flag("on"));
        return null_or(change_and_save(ctx, [&](Settings& s) { s.mobile.strategy_health = *on; }));
    });
    using M = settings::MobileSettings;
    register_phone_switch(d, ctx, {"mobile_set_research", &M::research, "inbox.research_gen", "stock research matches on phones: "});
    register_phone_switch(d, ctx, {"mobile_set_events", &M::events, "inbox.events_gen", "earnings dates on phones: "});
    register_phone_switch(d, ctx, {"mobile_set_practice", &M::practice, "inbox.practice_gen", "guided practice on phones: "});
    register_phone_switch(d, ctx, {"mobile_set_shadows", &M::shadows, nullptr, "shadows and deployment on phones: "});
    register_phone_switch(d, ctx, {"mobile_set_trade_strategies", &M::trade_strategies, nullptr, "trade strategies on phones: "});
    register_phone_switch(d, ctx, {"mobile_set_practice_reflections", &M::practice_reflections, "inbox.practice_gen", nullptr});
}

}  // namespace

void set_watch_status(WatchStatus status) {
    std::lock_guard l(g_watch_mutex);
    g_watch = std::move(status);
}

std::optional<WatchStatus> watch_status() {
    std::lock_guard l(g_watch_mutex);
    return g_watch;
}

void set_trend_run_json(std::string json_text) {
    std::lock_guard l(g_trend_mutex);
    g_trend_run = std::move(json_text);
}

std::optional<std::string> trend_run_json() {
    std::lock_guard l(g_trend_mutex);
    return g_trend_run;
}

Status bump_view_generation(records::SharedDb& db, std::string_view key) {
    auto guard = db.lock();
    return sql::in_transaction(guard.db(), [&]() -> Status {
        auto v = guard.db().query_text("SELECT v FROM app_kv WHERE k = ?1", key);
        if (!v) return std::unexpected(v.error());
        std::int64_t n = 0;
        if (*v) {
            const std::string& t = **v;
            std::int64_t parsed = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
            if (ec == std::errc() && end == t.data() + t.size()) n = parsed;
        }
        if (n < std::numeric_limits<std::int64_t>::max()) ++n;
        return guard.db().run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", key, std::to_string(n));
    });
}

void register_settings_commands(dispatch::Dispatcher& dispatcher, SettingsContext context) {
    register_terms(dispatcher, context);
    register_brief_news(dispatcher, context);
    register_desk(dispatcher, context);
    register_trend(dispatcher, context);
    register_notify(dispatcher, context);
    register_ai(dispatcher, context);
    register_mobile(dispatcher, context);
}

}  // namespace corvane::commands
