#pragma once
// What the start-up steps hand on to each other. Each step's values sit under its number; a
// subsystem adds its members under its own step when it wires its step in.
#include <filesystem>
#include <memory>

#include <optional>

#include "app/crash/crash.hpp"
#include "app/state/app_state.hpp"

namespace corvane::app {

class App;

struct SetupContext {
    explicit SetupContext(App& a) : app(a) {}

    App& app;

    // Step 1: the data folder (on Linux also the local data folder).
    std::filesystem::path data_dir;

    // Step 2: logging installed by this call (false when it already was).
    bool logging_started = false;

    // Step 3: crash folder.
    std::filesystem::path crash_dir;
    // Step 4: the previous run's unexpected-close record.
    std::optional<UnexpectedClose> unexpected;
    // Step 5: the loaded settings and the settings-reset note.
    // Step 7: the engine database.
    // Step 9: the engine; 9.3 the bridge status values:
    BridgeStatus bridge = make_bridge_status();
    // Step 11: the records-database connection and the restore outcome.
    // Step 14.1: the memory index.

    // Step 14.2: the application state, once managed.
    std::shared_ptr<AppState> state;
};

}  // namespace corvane::app
