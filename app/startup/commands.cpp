#include "app/startup/commands.hpp"

#include <string>

#include "app/commands/agent_commands.hpp"
#include "app/imports/import_commands.hpp"
#include "app/journal/category_commands.hpp"
#include "app/journal/compare_commands.hpp"
#include "app/performance/exec_quality_commands.hpp"
#include "app/performance/performance_commands.hpp"
#include "app/commands/app_prefs_commands.hpp"
#include "app/commands/brief_commands.hpp"
#include "app/commands/calendar_news_commands.hpp"
#include "app/commands/spread_commands.hpp"
#include "app/commands/ea_setup_commands.hpp"
#include "app/commands/backtest_commands.hpp"
#include "app/commands/indicator_commands.hpp"
#include "app/commands/lab_commands.hpp"
#include "app/commands/engine_commands.hpp"
#include "app/commands/account_commands.hpp"
#include "agents/performance/trades.hpp"
#include "app/journal/journal_commands.hpp"
#include "app/journal/journal_sync.hpp"
#include "app/journal/refresh.hpp"
#include "app/journal/picture_command.hpp"
#include "app/imports/statement_import.hpp"
#include "app/commands/history_commands.hpp"
#include "app/scorecard/scorecard_commands.hpp"
#include "app/commands/journal_commands.hpp"
#include "app/commands/metatrader_link.hpp"
#include "app/commands/notify_commands.hpp"
#include "app/commands/risk_commands.hpp"
#include "app/commands/settings_commands.hpp"
#include "app/commands/trade_rule_commands.hpp"
#include "app/commands/price_alert_commands.hpp"
#include "app/news/news_commands.hpp"
#include "app/news/news_wiring.hpp"
#include "core/time/app_clock.hpp"
#include "app/state/net_policy.hpp"
#include "agents/market/record_helpers.hpp"
#include "agents/market/sentiment.hpp"
#include "agents/records_db/shared_db.hpp"
#include "engine/status/status.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/opener/opener.hpp"
#include "platform/paths/paths.hpp"
#include "agents/strategies/intents.hpp"
#include "engine/state/engine.hpp"
#include "app/entry/config.hpp"
#include "app/settings/settings_file.hpp"
#include "app/state/app.hpp"
#include "app/mt_costs/costs_commands.hpp"
#include "app/tools/indicator_panel.hpp"
#include "app/tools/tools_commands.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "app/windows/windows.hpp"
#include "app/trading_day/trading_day_commands.hpp"
#include "core/time/clock.hpp"

namespace corvane::app::startup {
namespace {

// What the data-health rows take from outside the database, each copied under its own lock in turn.
market::DataHealthInputs data_health_inputs(AppState& state, std::int64_t now) {
    market::DataHealthInputs in;
    in.now_ms = now;
    if (state.settings) {
        auto guard = state.settings->lock();
        in.news_poll_minutes = guard->news.poll_minutes;
        in.news_enabled = guard->news.enabled;
        in.calendar_enabled = guard->calendar.enabled;
        in.market_flows = guard->prefs.market_flows;
    }
    if (state.engine) {
        const auto status = engine::engine_status(*state.engine);
        in.metatrader_online = status.ea_online;
        if (status.last_seen_ms_ago && *status.last_seen_ms_ago <= static_cast<std::uint64_t>(INT64_MAX))
            in.metatrader_last_seen_ms_ago = static_cast<std::int64_t>(*status.last_seen_ms_ago);
    }
    // Only whether each item is there: the values are dropped at once.
    in.finnhub_key_saved = keychain::secret_get("finnhub_api_key").has_value();
    in.myfxbook_login_saved = keychain::secret_get("myfxbook_login").has_value();
    in.tiingo_key_saved = keychain::secret_get("tiingo_api_key").has_value();
    if (auto read = market::cached_outlook()) in.sentiment_last_read = std::make_pair(read->fetched_ms, read->rows.size());
    if (auto failed = market::last_sentiment_failure())
        in.sentiment_last_failure = std::make_pair(std::optional<std::int64_t>(failed->at_ms),
                                                   std::optional<std::string>(failed->error.text()));
    if (state.memory_index) {
        const auto model = state.memory_index->status();
        in.memory_model_loaded = model.loaded;
        in.memory_model_loading = model.busy;
        in.memory_model_error = model.last_error;
    }
    return in;
}

void register_settings(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    App& app = cx.app;
    commands::SettingsContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    c.data_dir = state->data_dir;
    c.emit = [&app](std::string_view name, const Json& payload) { (void)emit_event(app, name, payload); };
    // The phone link is not part of the state yet: no phone is active without it.
    c.history_db = state->history_db.get();
    c.now_ms = [] { return corvane::now_ms(); };
    c.app_version = std::string(kAppVersion);
    c.brief_running = [state] { return state->brief_running.load(); };
    c.brief_progress = [state]() -> std::optional<std::string> {
        if (!state->brief_progress) return std::nullopt;
        auto guard = state->brief_progress->lock();
        return *guard;
    };
    if (state->notify_runtime) c.forget_channel_delivery = commands::forget_channel_delivery(state->notify_runtime);
    commands::register_settings_commands(dispatcher, std::move(c));
}

void register_notify(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    commands::NotifyContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.runtime = state->notify_runtime;
    c.app = &cx.app;
    commands::register_notify_commands(dispatcher, std::move(c));
}

void register_engine(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings || !state->engine) return;
    commands::EngineContext c;
    c.engine = state->engine;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    c.bridge_error = [state]() -> std::optional<std::string> {
        if (!state->bridge_err) return std::nullopt;
        auto guard = state->bridge_err->lock();
        return *guard;
    };
    c.listen_port = [state]() -> std::uint16_t { return state->listen_port ? state->listen_port->load() : 0; };
    c.history_db = state->history_db;
    c.emit = [&app = cx.app](std::string_view name, const Json& payload) { (void)emit_event(app, name, payload); };
    commands::register_engine_commands(dispatcher, std::move(c));
}

void register_journal(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    commands::JournalContext c;
    c.history_db = state->history_db;
    c.trading_account = [state]() -> std::string {
        if (!state->settings) return {};
        auto guard = state->settings->lock();
        return guard->trading_account;
    };
    c.now_ms = [] { return corvane::now_ms(); };
    commands::register_journal_commands(dispatcher, std::move(c));
}

// The Journal and Playbooks screens.
void register_journal_screen(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    journal_app::JournalScreenContext c;
    c.history_db = state->history_db;
    c.data_dir = state->data_dir;
    c.now_ms = [clock = state->clock] { return clock ? clock->now_ms() : corvane::now_ms(); };
    if (state->clock) c.review_saved = journal_app::review_saved_recorder(state->history_db, state->clock);
    c.export_folder = [dir = state->data_dir] { return paths::export_folder(dir); };
    c.last_sync_ms = [] { return journal::last_journal_sync().ms; };
    c.last_sync_error = [] { return journal::last_journal_sync().error; };
    if (state->engine) {
        journal::RefreshContext findings;
        findings.engine = state->engine;
        findings.history_db = state->history_db;
        findings.clock = state->clock;
        c.detect_findings = [findings = std::move(findings)](std::int64_t trade_id) {
            if (auto trade = performance::get_trade_row_any_status(*findings.history_db, trade_id))
                journal::run_review_findings(findings, {*trade});
        };
    }
    c.reveal = [](const std::filesystem::path& file) { opener::reveal_in_file_viewer(file); };
    c.trading_account = [state]() -> std::string {
        if (!state->settings) return {};
        auto guard = state->settings->lock();
        return guard->trading_account;
    };
    journal_app::register_journal_screen_commands(dispatcher, std::move(c));
}

void register_risk(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->engine) return;
    commands::RiskContext c;
    c.engine = state->engine;
    c.history_db = state->history_db;
    if (state->settings)
        c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
            auto guard = state->settings->lock();
            fn(*guard);
        };
    // The challenge and its store were put in place by the start-up fix-up; its news blackouts follow.
    commands::sync_challenge_blackouts(*state->engine, state->history_db);
    commands::register_risk_commands(dispatcher, std::move(c));
}

void register_ea_setup(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    commands::EaSetupContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.listen_port = [state]() -> std::uint16_t { return state->listen_port ? state->listen_port->load() : 0; };
    c.env = [] { return ea_setup::system_setup_env(); };
    commands::register_ea_setup_commands(dispatcher, std::move(c));
}

void register_history(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    commands::HistoryContext c;
    c.history_db = state->history_db;
    c.link = commands::metatrader_link(state->engine);
    c.progress = [&app = cx.app](std::string_view task, std::string_view text, std::uint64_t done,
                                 std::uint64_t total) { emit_progress(app, task, text, done, total); };
    c.now_ms = [] { return corvane::now_ms(); };
    c.health_inputs = [state](std::int64_t now) { return data_health_inputs(*state, now); };
    commands::register_history_commands(dispatcher, std::move(c));
}

void register_scorecard(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    scorecard_app::ScorecardContext c;
    c.history_db = state->history_db;
    c.now_ms = [] { return corvane::now_ms(); };
    c.measured_min_sample = [state]() -> std::uint32_t {
        if (!state->settings) return 10;
        auto guard = state->settings->lock();
        return guard->desk.auto_measured_min_sample;
    };
    if (state->engine)
        c.scoring = scorecard_app::engine_scoring_links(state->engine, state->history_db, [] { return corvane::now_ms(); });
    scorecard_app::register_scorecard_commands(dispatcher, std::move(c));
}

void register_trading_day(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    trading_day_app::TradingDayContext c;
    c.history_db = state->history_db;
    c.settings_login = [state]() -> std::string {
        if (!state->settings) return {};
        auto guard = state->settings->lock();
        return guard->trading_account;
    };
    c.now_ms = [] { return corvane::now_ms(); };
    trading_day_app::register_trading_day_commands(dispatcher, std::move(c));
}

void register_accounts(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    commands::AccountContext c;
    c.history_db = state->history_db;
    c.now_ms = [] { return corvane::now_ms(); };
    commands::register_account_commands(dispatcher, std::move(c));
    // Until the journal task and its refresh command run the sync, the test control can run it once.
    if (cx.app.shell().options().test_control && state->engine) {
        cx.app.shell().set_test_action("journal-sync", [state](const Json&) -> Result<Json> {
            std::int64_t magic = 0;
            {
                auto guard = state->settings->lock();
                magic = guard->desk.magic;
            }
            CORVANE_TRY(r, journal::journal_sync(magic, *state->engine, *state->history_db, 90));
            Json added = Json::array();
            for (const auto& t : r->added) added.push_back(t.id);
            Json after = Json::array();
            for (const auto& t : r->added_after_repair) after.push_back(t.id);
            Json quiet = Json::array();
            for (auto id : r->quiet) quiet.push_back(id);
            return Json{{"added", added},           {"added_after_repair", after}, {"repaired", r->repaired},
                        {"to_check", r->to_check}, {"quiet", quiet},              {"hist2", r->hist2},
                        {"first_sync", r->first_sync}};
        });
    }
}

void register_news(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db || !state->net_policy || !state->clock) return;
    if (cx.app.shell().options().test_control) {
        cx.app.shell().set_test_action("net-policy", [state](const Json& body) -> Result<Json> {
            CORVANE_TRY(done, state->net_policy->install(body));
            (void)done;
            return Json(nullptr);
        });
        // Moves the application clock forward: {"ms": n}; answers the offset now.
        cx.app.shell().set_test_action("clock-advance", [state](const Json& body) -> Result<Json> {
            auto ms = body.is_object() ? body.find("ms") : body.end();
            if (!body.is_object() || ms == body.end() || !ms->is_number_integer()) return fail("ms is a whole number");
            state->clock->advance(std::chrono::milliseconds(ms->get<std::int64_t>()));
            return Json(state->clock->offset().count());
        });
    }
    NewsCommandContext c;
    c.history_db = state->history_db;
    c.clock = state->clock;
    c.fetch_options = [state] {
        news::FeedFetchOptions o;
        o.guard = state->net_policy->guard_options();
        return o;
    };
    if (auto job = app_news_job(cx.app)) {
        c.start_refresh = [job](bool feeds, bool force) { return job->start(feeds, force); };
        c.refresh_running = [job] { return job->running(); };
        c.max_age_hours = [state] { return copy_news_settings(*state).news.max_age_hours; };
    }
    register_news_commands(dispatcher, std::move(c));
}

void register_app_prefs(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    commands::AppPrefsContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    c.login_enabled = commands::login_item_enabled;
    c.set_login = commands::set_login_item;
    commands::register_app_prefs_commands(dispatcher, std::move(c));
}

void register_agents(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    commands::AgentContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    commands::register_agent_commands(dispatcher, std::move(c));
}

void register_indicators(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    commands::IndicatorContext c;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    commands::register_indicator_commands(dispatcher, std::move(c));
}

// The account the connected terminal is logged in to, as the records know it.
std::function<std::optional<std::int64_t>()> current_account(std::shared_ptr<AppState> state) {
    return [state]() -> std::optional<std::int64_t> {
        if (!state->engine || !state->history_db) return std::nullopt;
        const auto login = engine::engine_account(*state->engine);
        auto g = state->history_db->lock();
        return strategies::active_account_id_if_login(g.db(), login);
    };
}

void register_trade_rules(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->settings) return;
    auto c = std::make_shared<commands::TradeRuleContext>();
    c->history_db = state->history_db;
    c->with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c->current_account = current_account(state);
    c->now_ms = [] { return corvane::now_ms(); };
    c->emit = [&app = cx.app](std::string_view name, const Json& payload) { (void)emit_event(app, name, payload); };
    commands::register_trade_rule_commands(dispatcher, std::move(c));
}

void register_price_alerts(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state) return;
    auto c = std::make_shared<commands::PriceAlertContext>();
    c->history_db = state->history_db;
    c->engine = state->engine;
    c->now_ms = [] { return corvane::now_ms(); };
    c->emit = [&app = cx.app](std::string_view name, const Json& payload) { (void)emit_event(app, name, payload); };
    // No phone link exists yet: no push.
    commands::register_price_alert_commands(dispatcher, std::move(c));
}

void register_tools(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db || !state->tools) return;
    ToolsContext c;
    c.history_db = state->history_db;
    c.pool = state->tools;
    c.link = commands::metatrader_link(state->engine);
    c.progress = [&app = cx.app](std::string_view task, std::string_view text, std::uint64_t done,
                                 std::uint64_t total) { emit_progress(app, task, text, done, total); };
    c.now_ms = [] { return corvane::now_ms(); };
    c.app_version = std::string(kAppVersion);
    if (state->settings) {
        IndicatorPanelContext panel;
        panel.history_db = state->history_db;
        panel.link = c.link;
        panel.agent_set = [state] {
            auto guard = state->settings->lock();
            return guard->indicators.agent_set;
        };
        panel.now_ms = c.now_ms;
        register_indicator_panel(dispatcher, std::move(panel));
    }
    register_tools_commands(dispatcher, std::move(c));
    CostsContext costs = engine_costs_context(state->engine, state->history_db);
    costs.now_ms = [] { return corvane::now_ms(); };
    register_costs_commands(dispatcher, std::move(costs));
}

// journal_refresh: one sync with MetaTrader and its follow-ups.
void register_journal_refresh(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db || !state->engine) return;
    journal::RefreshContext c;
    c.engine = state->engine;
    c.history_db = state->history_db;
    c.clock = state->clock;
    c.desk_magic = [state]() -> std::int64_t {
        if (!state->settings) return 0;
        auto guard = state->settings->lock();
        return guard->desk.magic;
    };
    c.emit = [&app = cx.app](std::string_view name, const Json& payload) { (void)emit_event(app, name, payload); };
    auto ctx = std::make_shared<const journal::RefreshContext>(std::move(c));
    dispatcher.register_handler("journal_refresh", [ctx](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(added, journal::journal_refresh(*ctx));
        return Json(*added);
    });
}

// journal_picture: a closed trade on price bars (downloaded through the engine when missing).
void register_picture(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    journal::PictureContext c;
    c.history_db = state->history_db;
    c.link = commands::metatrader_link(state->engine);
    c.now_ms = [state] { return state->clock ? state->clock->now_ms() : corvane::now_ms(); };
    journal::register_journal_picture(dispatcher, std::move(c));
}

// The statement import: preview, cancel, rows, commit.
void register_imports(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    imports::ImportContext c;
    c.history_db = state->history_db;
    c.clock = state->clock;
    c.emit = [&app = cx.app](std::string_view name, std::string_view text, const Json& payload) {
        (void)app.shell().emit_event_text(name, text, payload);
    };
    imports::register_statement_import_commands(dispatcher, std::move(c));
}

// quit_app: the same quit as the tray's.
void register_quit(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    App* app = &cx.app;
    dispatcher.register_handler("quit_app", [app](const dispatch::Args&) -> Result<Json> {
        quit_application(*app);
        return Json();
    });
}

// The journal's report, category and import screens.
void register_journal_reports(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    std::shared_ptr<AppState> state = cx.state;
    if (!state || !state->history_db) return;
    auto now = [] { return corvane::now_ms(); };
    performance_app::PerformanceCommandsContext c;
    c.figures.history_db = state->history_db;
    c.figures.engine = state->engine;
    c.figures.trading_account = [state]() -> std::string {
        if (!state->settings) return {};
        auto guard = state->settings->lock();
        return guard->trading_account;
    };
    c.figures.now_ms = now;
    c.data_dir = state->data_dir;
    performance_app::register_performance_commands(dispatcher, c);
    performance_app::register_exec_quality_commands(dispatcher, c);
    journal_app::register_compare_commands(dispatcher, c);
    journal_app::register_category_commands(dispatcher, {state->history_db, now});
    imports_app::register_import_commands(dispatcher, {state->history_db, now});
}

// The files the exports showed, as recorded without a desktop (test control only).
void register_reveal_records(SetupContext& cx) {
    if (!cx.app.shell().options().test_control) return;
    cx.app.shell().set_test_action("reveals", [](const Json&) -> Result<Json> {
        Json out = Json::array();
        for (auto& p : opener::recorded_reveals()) out.push_back(std::move(p));
        return out;
    });
}

}  // namespace

void register_commands(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    register_settings(dispatcher, cx);
    register_notify(dispatcher, cx);
    register_engine(dispatcher, cx);
    register_journal(dispatcher, cx);
    register_journal_screen(dispatcher, cx);
    register_risk(dispatcher, cx);
    register_ea_setup(dispatcher, cx);
    if (cx.state) commands::register_brief_commands(dispatcher, cx.state->history_db);
    if (cx.state) commands::register_calendar_news_commands(dispatcher, cx.state->history_db);
    register_news(dispatcher, cx);
    if (cx.state) commands::register_spread_commands(dispatcher, cx.state->history_db);
    register_history(dispatcher, cx);
    register_scorecard(dispatcher, cx);
    register_accounts(dispatcher, cx);
    register_trading_day(dispatcher, cx);
    if (cx.state) commands::register_lab_commands(dispatcher, cx.state->history_db, cx.state->tools);
    register_app_prefs(dispatcher, cx);
    register_agents(dispatcher, cx);
    register_indicators(dispatcher, cx);
    commands::register_backtest_commands(dispatcher);
    register_tools(dispatcher, cx);
    register_trade_rules(dispatcher, cx);
    register_price_alerts(dispatcher, cx);
    register_journal_refresh(dispatcher, cx);
    register_imports(dispatcher, cx);
    register_picture(dispatcher, cx);
    register_quit(dispatcher, cx);
    register_journal_reports(dispatcher, cx);
    register_reveal_records(cx);
}

}  // namespace corvane::app::startup
