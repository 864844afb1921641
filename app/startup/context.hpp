#pragma once
// What the start-up steps hand on to each other. Each step's values sit under its number; a
// subsystem adds its members under its own step when it wires its step in.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <optional>

#include "app/crash/crash.hpp"
#include "app/state/app_state.hpp"
#include "core/settings/risk_limits.hpp"
#include "core/settings/settings.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::market {
class ModelsStore;
}

namespace corvane::app {

class App;
class Supervisor;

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
    // Step 5: the loaded settings (the settings-reset note waits in its own cell, see
    // app/settings/settings_file.hpp).
    settings::Settings settings;
    // Step 7: the engine database (moved into the engine at step 9.1).
    sql::Db engine_db;
    // Step 8: the limits the engine starts with (the defaults until step 8 checks the stored ones).
    settings::RiskLimits limits = settings::default_risk_limits();
    // Why the stored limits were not taken (the engine then starts halted on the defaults).
    std::optional<std::string> limits_problem;
    // Step 9: the engine, and the supervisor of the background tasks (stopped when the event loop
    // ends; later steps start their tasks under it too); 9.3 the bridge status values:
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<Supervisor> supervisor;
    BridgeStatus bridge = make_bridge_status();
    // Step 11: the records-database connection (the restore outcome comes with backup and restore).
    std::shared_ptr<records::SharedDb> history_db;
    // Step 14.1: the memory index (the embedding model's holder on the folder "models").
    std::shared_ptr<market::ModelsStore> models;

    // Step 14.2: the application state, once managed.
    std::shared_ptr<AppState> state;
};

}  // namespace corvane::app
