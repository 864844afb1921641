#pragma once
// The news job and the task "news" wired to the application: settings, records database, engine,
// model service, keychain, address policy, application clock and events.
#include <memory>
#include <optional>
#include <string>

#include "app/news/news_job.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::app {

class App;
struct AppState;
class Supervisor;

// The settings a run copies, with a hand-edited max_age_hours of 0 read as 1 (one warning).
NewsRunSettings copy_news_settings(AppState& state);

// The mid price of one quote, or none: nothing is asked while the Expert Advisor is offline; an
// error, a missing BID or ASK, or a mid that is not a positive number gives none.
std::optional<double> news_reaction_price(engine::Engine& engine, const std::string& symbol);

// The application's one news job, made on first use; null before the state exists.
std::shared_ptr<NewsJob> app_news_job(App& app);

// Starts the supervised task "news".
void start_news_task(App& app, Supervisor& supervisor);

}  // namespace corvane::app
