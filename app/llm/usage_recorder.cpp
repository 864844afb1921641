#include "app/llm/usage_recorder.hpp"

#include "agents/llm/request.hpp"
#include "agents/llm/usage.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/time/clock.hpp"

namespace corvane::app {

void install_usage_recorder(const App& app) {
    std::shared_ptr<AppState> state = try_app_state(app);
    if (!state || !state->llm_usage || !state->history_db) return;
    std::weak_ptr<AppState> weak = state;
    state->llm_usage->install([weak](const llm::UsageRecord& record) {
        auto s = weak.lock();
        if (!s || !s->history_db) return;
        // The settings' own provider, for the readiness check (settings lock, then the records lock).
        std::string own;
        if (s->settings) {
            auto guard = s->settings->lock();
            own = std::string(llm::provider_display_name(guard->provider.kind));
        }
        llm::record_llm_usage(*s->history_db, record, corvane::now_ms(), own);
    });
}

}  // namespace corvane::app
