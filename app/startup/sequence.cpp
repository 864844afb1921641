// The start-up sequence: every step in its fixed order. The order is a contract: the engine exists
// before the records database opens, the fix-ups run before the application state is built, the
// gateway (and gateway.json) come up only once the commands are registered, the readiness flag
// goes up only once the state is managed, the windows are decided after the tray,
// and the background tasks start last.
//
// To wire a subsystem's step in: write its function in its own file (step_NN_name.cpp) under the
// name steps.hpp already declares for it, and put it in the list below at its number, replacing
// the comment. A step whose subsystem is not built yet stays a comment.
#include <string_view>

#include "app/startup/setup.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app {
namespace {

struct Step {
    std::string_view name;
    Status (*run)(SetupContext&);
};

constexpr Step kSteps[] = {
    {"1 folders", startup::step_01_folders},
    {"2 logging", startup::step_02_logging},
    {"3 crash folder", startup::step_03_crash_folder},
    {"4 markers", startup::step_04_markers},
    {"5 settings", startup::step_05_settings},
    {"6 agent indicators", startup::step_06_indicators},
    {"7 engine database", startup::step_07_engine_db},
    {"8 risk limits", startup::step_08_risk_limits},
    {"9.1 engine", startup::step_09_1_engine},
    {"9.2 trading account", startup::step_09_2_engine_account},
    {"9.3 risk monitor", startup::step_09_3_risk_monitor},
    {"9.3 MetaTrader bridge", startup::step_09_3_bridge},
    {"9.4 engine events", startup::step_09_4_engine_events},
    {"9.5 risk limits alert", startup::step_09_5_risk_limits_alert},
    {"10 application version", startup::step_10_app_version},
    // 11 (staged restore and its outcome come with backup and restore)
    {"11 records database", startup::step_11_records},
    {"12 built-in news feeds", startup::step_12_feeds},
    {"13.1 challenge", startup::step_13_1_restore_challenge},
    {"13.2 interrupted agent runs", startup::step_13_2_interrupted_runs},
    {"13.3 unknown order outcomes", startup::step_13_3_unknown_intents},
    {"13.4 settings reset note", startup::step_13_4_settings_reset},
    {"13.5 active account", startup::step_13_5_active_account},
    {"14.1 models store", startup::step_14_1_models},
    {"14.2 application state", startup::step_14_2_state},
    {"14.3 commands", startup::step_14_3_commands},
    {"14.4 gateway", startup::step_14_4_gateway},
    {"15 ready", startup::step_15_ready},
    // 16.1 "memory indexing" task
    {"16.2 application-log writer", startup::step_16_2_app_log_writer},
    {"16.3 start line", startup::step_16_3_started},
    {"17 tray", startup::step_17_tray},
    {"18 main window", startup::step_18_main_window},
    {"19.1 tray status", startup::step_19_1_tray_task},
    // 19.2 the companion's listeners and tasks and wire_alert_channels come with their subsystems
    {"19.2 companion state", startup::step_19_2_forwarders},
    {"19.3 companion window", startup::step_19_3_companion_window},
    {"19.4 companion window rule", startup::step_19_4_show_companion},
    // 20 background tasks, in roster order, with install_usage_recorder after "phone trade results"
    {"20 background tasks", startup::step_20_tasks},
    {"20 usage recorder", startup::step_20_usage_recorder},
    {"21 crash check", startup::step_21_crash_check},
};

}  // namespace

Status app_setup(App& app) {
    SetupContext cx(app);
    for (const Step& step : kSteps) {
        if (auto done = step.run(cx); !done) return done;
    }
    return {};
}

}  // namespace corvane::app
