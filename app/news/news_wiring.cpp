#include "app/news/news_wiring.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <mutex>

#include "agents/records_db/shared_db.hpp"
#include "app/llm/llm_service.hpp"
#include "app/news/news_task.hpp"
#include "app/roster/roster.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "app/state/net_policy.hpp"
#include "core/log/log.hpp"
#include "core/settings/agent_roles.hpp"
#include "core/time/app_clock.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/reply.hpp"
#include "platform/keychain/keychain.hpp"

namespace corvane::app {

namespace {
constexpr const char* kLog = "corvane_desktop_lib::news";
}  // namespace

NewsRunSettings copy_news_settings(AppState& state) {
    NewsRunSettings s;
    {
        auto guard = state.settings->lock();
        s.news = guard->news;
        s.ai_enabled = guard->ai_enabled;
        s.provider = guard->provider;
        s.watchlist = guard->brief.symbols;
        s.analyst = guard->agents.news_analyst;
    }
    if (s.news.max_age_hours < 1) {
        static std::once_flag warned;
        std::call_once(warned, [&] { LOG_WARN(kLog, "news.max_age_hours {} is below 1; 1 is used", s.news.max_age_hours); });
        s.news.max_age_hours = 1;
    }
    return s;
}

std::optional<double> news_reaction_price(engine::Engine& engine, const std::string& symbol) {
    if (!engine::ea_online(engine)) return std::nullopt;
    auto reply = engine::engine_request(engine, engine::cmd::Quote{symbol}, "news");
    if (!reply || !reply->ok()) return std::nullopt;
    auto bid = engine::field_f64(reply->fields, "BID");
    auto ask = engine::field_f64(reply->fields, "ASK");
    if (!bid || !ask) return std::nullopt;
    const double mid = (*bid + *ask) * 0.5;
    if (!std::isfinite(mid) || !(mid > 0)) return std::nullopt;
    return mid;
}

std::shared_ptr<NewsJob> app_news_job(App& app) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto job = app.shell().try_state<NewsJob>()) return job;
    std::shared_ptr<AppState> state = try_app_state(app);
    if (!state || !state->history_db || !state->settings) return nullptr;
    NewsJobLinks l;
    l.history_db = state->history_db;
    l.settings = [state] { return copy_news_settings(*state); };
    l.fetch_options = [state] {
        news::FeedFetchOptions o;
        if (state->net_policy) o.guard = state->net_policy->guard_options();
        return o;
    };
    l.clock = state->clock;
    l.ea_online = [state] { return state->engine && engine::ea_online(*state->engine); };
    l.reaction_price = [state](const std::string& symbol) -> std::optional<double> {
        if (!state->engine) return std::nullopt;
        return news_reaction_price(*state->engine, symbol);
    };
    l.api_key = [] { return keychain::secret_get("anthropic_api_key"); };
    l.ask = [state](const settings::ProviderConfig& provider, const std::optional<std::string>& key,
                    const llm::LlmRequest& request) -> llm::LlmResult<llm::LlmAnswer> {
        return state->llm->ask(provider, key, request).get();
    };
    l.local_weekday = [state] { return state->clock->local_now().local.iso_weekday; };
    l.emit = [&app](const AgentEvent& e) { (void)emit_agent_event(app, e); };
    auto job = std::make_shared<NewsJob>(std::move(l));
    app.shell().manage(job);
    // The job's thread ends before the state goes away.
    app.on_exit([&app] {
        if (auto j = app.shell().try_state<NewsJob>()) j->wait();
    });
    return job;
}

void start_news_task(App& app, Supervisor& supervisor) {
    std::shared_ptr<AppState> state = try_app_state(app);
    auto job = app_news_job(app);
    if (!state || !job || !state->clock) return;
    start_roster_task(supervisor, "news", [state, job](TaskContext& task) {
        NewsTaskLinks l;
        l.history_db = state->history_db;
        l.clock = state->clock;
        l.settings = [state] {
            auto guard = state->settings->lock();
            return std::make_pair(guard->news.enabled, guard->news.poll_minutes);
        };
        l.ea_online = [state] { return state->engine && engine::ea_online(*state->engine); };
        l.reaction_price = [state](const std::string& symbol) -> std::optional<double> {
            if (!state->engine) return std::nullopt;
            return news_reaction_price(*state->engine, symbol);
        };
        l.refresh = [job] { (void)job->run(true, false); };
        news_task(l, task.stop);
    });
}

}  // namespace corvane::app
