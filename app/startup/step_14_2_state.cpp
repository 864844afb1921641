#include "agents/llm/request.hpp"
#include "app/alerts/notify_runtime.hpp"
#include "app/llm/llm_service.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/state/net_policy.hpp"
#include "app/tools/tools_pool.hpp"
#include "core/time/app_clock.hpp"

namespace corvane::app::startup {

// Builds the application state from the earlier steps' values and places it in the shell's
// managed state. From here on commands and tasks can reach it.
Status step_14_2_state(SetupContext& cx) {
    auto state = std::make_shared<AppState>();
    state->data_dir = cx.data_dir;
    state->engine = cx.engine;
    state->history_db = cx.history_db;
    state->memory_index = cx.models;
    state->bridge_err = cx.bridge.bridge_err;
    state->listen_port = cx.bridge.listen_port;
    state->brief_progress = make_shared_text("std::optional<std::string>");
    state->settings = std::make_shared<SettingsMutex>("corvane_desktop_lib::settings::Settings", std::move(cx.settings));
    state->notify_runtime = notify::make_runtime();
    state->llm_usage = std::make_shared<llm::UsageHookCell>();
    state->llm = std::make_shared<LlmService>(state->llm_usage, llm::default_llm_env());
    state->net_policy = std::make_shared<NetPolicy>();
    state->tools = std::make_shared<ToolsPool>(2);
    state->clock = std::make_shared<AppClock>();
    cx.app.shell().manage(state);
    cx.state = try_app_state(cx.app);
    return {};
}

}  // namespace corvane::app::startup
