#pragma once
// The application state every command, task and window handler reaches through the application
// handle, and its accessors. Built once by the start-up sequence, placed in the shell's managed
// state, never replaced.
//
// Lock order: the settings lock comes before any other lock held with it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"
#include "platform/sync/recovering_mutex.hpp"

namespace corvane {
class AppClock;
}
namespace corvane::engine {
class Engine;
}

namespace corvane::market {
class ModelsStore;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::notify {
struct Runtime;
}

namespace corvane::llm {
class UsageHookCell;
}

namespace corvane::app {

class App;
class LlmService;
class NetPolicy;
class ToolsPool;

using SharedText = std::shared_ptr<sync::RecoveringMutex<std::optional<std::string>>>;
using SettingsMutex = sync::RecoveringMutex<settings::Settings>;

SharedText make_shared_text(std::string type_name);

struct AppState {
    // The application's data folder (settings.json, history.db, models).
    std::filesystem::path data_dir;
    // The trading engine (start-up step 9), shared with the engine tasks.
    std::shared_ptr<engine::Engine> engine;
    // The bridge server's latest failure text; none while it is fine. Shared with the
    // "MetaTrader bridge" task.
    SharedText bridge_err;
    // The port the bridge server listens on; 0 while it does not. Shared with the bridge task.
    std::shared_ptr<std::atomic<std::uint16_t>> listen_port;
    // The records database connection (start-up step 11), shared by every store.
    std::shared_ptr<records::SharedDb> history_db;
    // Progress text of the brief being generated; none when no brief runs.
    SharedText brief_progress;
    // The memory index: the embedding model's holder on the folder "models" (start-up step 14.1).
    std::shared_ptr<market::ModelsStore> memory_index;
    // The trader's settings (start-up step 5). Take them with settings_lock; a writer changes the
    // record and calls save_settings before it lets go.
    std::shared_ptr<SettingsMutex> settings;
    std::atomic<bool> brief_running{false};
    // The alert sender's delivery records and cached channel credentials (app/alerts/notify_runtime).
    // Its own lock; never held together with the settings lock.
    std::shared_ptr<sync::RecoveringMutex<notify::Runtime>> notify_runtime;
    // The LLM layer's usage hook, handed to every model request; start-up step 20 installs the
    // recorder that writes the llm_usage rows and the AI status.
    std::shared_ptr<llm::UsageHookCell> llm_usage;
    // The threads model requests run on (never the command pool), with that hook.
    std::shared_ptr<LlmService> llm;
    // Where outside fetches may go (the test control widens it for a test's loopback fakes).
    std::shared_ptr<NetPolicy> net_policy;
    // The two threads the tools' simulations, walk-forwards and reruns run on.
    std::shared_ptr<ToolsPool> tools;
    // The application clock: wall, monotonic and local time (the test control moves it forward).
    std::shared_ptr<AppClock> clock;
};

// The bridge status values made before the bridge task starts (start-up step 9.3) and kept in the
// state (bridge_err empty, listen_port 0).
struct BridgeStatus {
    SharedText bridge_err;
    std::shared_ptr<std::atomic<std::uint16_t>> listen_port;
};
BridgeStatus make_bridge_status();

// The state, or null before the start-up sequence manages it.
std::shared_ptr<AppState> try_app_state(const App& app);

// The state; throws std::logic_error "state() called before manage() for
// corvane_desktop_lib::AppState" when it is not managed yet.
AppState& app_state(const App& app);

// Locks the settings of the state. Lock order: before the engine's locks and every other lock
// held with it.
SettingsMutex::Guard settings_lock(const App& app, const std::source_location& where = std::source_location::current());

// To every window, then every in-process listener of that name. A missing payload is null.
Status emit_event(const App& app, std::string_view name, const Json& payload = nullptr);

// To the one window with that label, payload null; a window that does not exist gets nothing.
Status emit_to_window(const App& app, std::string_view label, std::string_view name);

}  // namespace corvane::app
